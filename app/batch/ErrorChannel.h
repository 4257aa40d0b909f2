#pragma once
// TErrorChannel: batch mode's standard error, the one way its messages, its progress line, the
// summary and the table reach it. On a terminal the progress line is redrawn in place; whatever
// else is written first clears it, so that nothing ever shares its line. Standard output on that
// terminal too (both on one screen) clears it as well, around its writes.

#include <string>

class TErrorChannel {
 public:
  // Progress: a progress line may be shown (standard error is a terminal, many hosts run).
  void ShowProgress(bool Progress) { progressAllowed_ = Progress; }
  // Standard output is a terminal: its lines would land on the progress line's.
  void SetOutputOnTerminal(bool OnTerminal) { outputOnTerminal_ = OnTerminal; }

  // Clears the progress line while it lives, when standard output's lines could land on it,
  // and draws it again after them. Hold one around each write to standard output.
  class TOutputWrite {
   public:
    explicit TOutputWrite(TErrorChannel& Channel);
    ~TOutputWrite();
    TOutputWrite(const TOutputWrite&) = delete;
    TOutputWrite& operator=(const TOutputWrite&) = delete;

   private:
    TErrorChannel* cleared_ = nullptr;  // the channel whose line it cleared
  };
  TOutputWrite AroundOutput() { return TOutputWrite(*this); }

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
  bool outputOnTerminal_ = false;
  bool progressShown_ = false;
  std::string progress_;
};
