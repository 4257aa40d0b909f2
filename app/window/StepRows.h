#pragma once
// A test script's steps as the window's step list shows them: one row for each step (a send and
// what must come back), in the script's order. Sleeps, %say and %set lines are no rows: the
// transcript and the status line tell of them.

#include <cstdint>
#include <string>
#include <vector>

class TTestScript;

struct TStepRow {
  std::int32_t line = 0;
  std::string sends;    // as written, ${NAME} unexpanded (a secret never shows); "(wait)": none
  std::string expects;  // every expectation in order, "not ..." for one that must not come
  // What the status line says the step waits for: its first expectation that must come, its
  // text as written (a regular expression between its slashes); empty: none.
  std::string waitingFor;
};

std::vector<TStepRow> StepRowsOf(const TTestScript& Script);
