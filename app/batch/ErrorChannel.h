#pragma once
// TErrorChannel: batch mode's standard error, the one way its messages, its progress line, the
// summary and the table reach it. On a terminal the progress line is redrawn in place; whatever
// else is written first clears it, so that nothing ever shares its line.

#include <string>

class TErrorChannel {
 public:
  // Progress: a progress line may be shown (standard error is a terminal, many hosts run).
  void ShowProgress(bool Progress) { progressAllowed_ = Progress; }

  // A message, as the program's own: "telnet-test-utility: Message".
  void Say(const std::string& Message);
  // Text as it is: the summary, the table (whole lines).
  void Print(const std::string& Text);
  // Replaces the progress line with Line (when one may be shown); empty clears it for good.
  void Progress(const std::string& Line);

 private:
  void ClearProgress();
  void DrawProgress();

  bool progressAllowed_ = false;
  bool progressShown_ = false;
  std::string progress_;
};
