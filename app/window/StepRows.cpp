#include "StepRows.h"

#include "ControlBytes.h"
#include "TestScript.h"

namespace {

std::string Expected(const TScriptPattern& Pattern) {
  return Pattern.kind == TScriptPattern::TKind::kText ? Pattern.text.Written() : Pattern.Shown();
}

std::string ExpectsText(const TScriptItem& Step) {
  std::string text;
  for (const TExpectation& expectation : Step.expectations) {
    text += (text.empty() ? "" : ", ") + std::string(expectation.forbidden ? "not " : "") +
            expectation.pattern.Shown();
  }
  if (Step.tries > 1) {
    text += " (" + std::to_string(Step.tries) + " tries)";
  }
  return text;
}

std::string WaitingFor(const TScriptItem& Step) {
  for (const TExpectation& expectation : Step.expectations) {
    if (!expectation.forbidden) {
      return EscapeControlBytes(Expected(expectation.pattern));
    }
  }
  return {};
}

}  // namespace

std::vector<TStepRow> StepRowsOf(const TTestScript& Script) {
  std::vector<TStepRow> rows;
  for (const TScriptItem& item : Script.Items()) {
    if (item.kind != TScriptItem::TKind::kStep) {
      continue;
    }
    TStepRow row;
    row.line = item.line;
    row.sends = item.send ? EscapeControlBytes(item.send->Written()) : "(wait)";
    row.expects = EscapeControlBytes(ExpectsText(item));
    row.waitingFor = WaitingFor(item);
    rows.push_back(std::move(row));
  }
  return rows;
}
