#pragma once
// The test window: the Modem IP and Command File fields, the Open and RUN buttons, the reply log,
// and the hidden telnet session component that does the talking.
//
// RUN connects to the Modem IP host, waits 300 ms, and if the session is up plays the command
// file to it one line at a time with 500 ms after each line. Everything the host sends back is
// cleaned and shown in the reply log, line by line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ComCtrls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "ReplyLines.h"
#include "StdCtrls.h"
#include "TnEmulvt.h"

class TForm1 : public TForm {
 public:
  // The pause after Connect before the session is checked, and after each line sent.
  static constexpr std::chrono::milliseconds kConnectWait{300};
  static constexpr std::chrono::milliseconds kLinePause{500};
  // The most bytes one read of the command file takes, and so the most one send carries.
  static constexpr std::size_t kMaxPieceBytes = 1023;
  // Before each new line, a log holding more than this many lines loses its first one.
  static constexpr std::int32_t kMaxLogLines = 1024;

  explicit TForm1(TComponent* AOwner);

  // The controls, created and owned by the window.
  TTnEmulVT* TnEmulVT1 = nullptr;
  TEdit* Edit_IP = nullptr;
  TLabel* Label1 = nullptr;
  TRichEdit* RichEdit1 = nullptr;
  TLabel* Label2 = nullptr;
  TEdit* Edit_File = nullptr;
  TButton* Button_File = nullptr;
  TButton* Button_Run = nullptr;
  TOpenDialog* OpenDialog = nullptr;

  // The path RUN opens; set only by a confirmed Open. The Command File field only shows it.
  const std::string& CommandFilePath() const { return commandFilePath_; }

  void Button_FileClick(TComponent* Sender);
  void Button_RunClick(TComponent* Sender);
  void TnEmulVT1DataAvailable(TTnEmulVT* Sender, const char* Buffer, std::int32_t& Len);

 private:
  void CreateControls();
  void PlayCommandFile();
  void AppendReplyLine(const std::string& Line);
  void SaveLogAs();

  std::string commandFilePath_;
  TReplyLines replyLines_;
};

// The program's one window.
extern TForm1* Form1;

// Handles events until at least Duration has passed, sleeping while there is nothing to do.
void ResponsiveWait(std::chrono::milliseconds Duration);
