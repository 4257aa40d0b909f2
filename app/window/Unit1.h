#pragma once
// The test window: the Modem IP and Command File fields, the Open and RUN buttons, the reply log,
// and the hidden telnet session component that does the talking.
//
// RUN plays the command file to the Modem IP host (TScriptRun: connect, wait 300 ms, then one
// line at a time with 500 ms after each line) and returns when that run has ended. A test script
// (a ".tts" file) is read and checked whole first, and played step by step as batch mode plays
// it; a step that fails ends the session. Everything the
// host sends back is cleaned and shown in the reply log, line by line. The command line can preset
// the fields, press RUN, keep a transcript and pace the run by the host's prompt; without it the
// window is as it always was.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ComCtrls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Options.h"
#include "ReplyLines.h"
#include "RunMonitor.h"
#include "ScriptRun.h"
#include "SessionDriver.h"
#include "StdCtrls.h"
#include "TestScript.h"
#include "TnEmulvt.h"

class TForm1 : public TForm, private TSessionLink {
 public:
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

  // The path RUN opens; set by a confirmed Open (or --file). The Command File field only shows it.
  const std::string& CommandFilePath() const { return commandFilePath_; }

  // What the command line sets up: Modem IP, command file, port, transcript, prompt pacing.
  void UseOptions(const TOptions& Options);

  void Button_FileClick(TComponent* Sender);
  void Button_RunClick(TComponent* Sender);
  void TnEmulVT1DataAvailable(TTnEmulVT* Sender, const char* Buffer, std::int32_t& Len);

 private:
  void CreateControls();
  void SetCommandFile(const std::string& Path);
  void FocusAfterReplies();
  void SaveLogAs();
  std::shared_ptr<const TTestScript> ReadTestScript() const;

  // TSessionLink
  std::string HostText() const override { return Edit_IP->Text(); }
  std::string CommandFileToPlay() const override { return commandFilePath_; }
  std::string DefaultPort() const override { return TnEmulVT1->Port(); }
  void ConnectTo(const std::string& Host, const std::string& Port) override;
  bool SessionUp() const override { return TnEmulVT1->IsConnected(); }
  void SendToSession(const std::string& Piece) override { TnEmulVT1->SendStr(Piece); }
  void CloseSession(bool Gracefully) override;
  TRunMonitor::TPeer Peer() const override {
    return {TnEmulVT1->PeerAddress(), TnEmulVT1->PeerPort()};
  }
  std::uint64_t UnsentWhenHostStoppedReading() const override {
    return TnEmulVT1->UnsentWhenHostStoppedReading();
  }
  void RepliesArrived(const TReplyBlock& Lines) override;
  bool StopRequested() const override;
  const TTestScript* CommandScriptToPlay() const override;
  const std::map<std::string, std::string>& ScriptVariables() const override { return variables_; }

  std::string commandFilePath_;
  // The test script the latest RUN read, and the path it read it from.
  std::shared_ptr<const TTestScript> script_;
  std::string scriptPath_;
  std::map<std::string, std::string> variables_;  // --var
  TSessionDriver driver_{*this};
  TRunMonitor& monitor_ = driver_.Monitor();
  TScriptRun::TPacing pacing_;
};

// The program's one window.
extern TForm1* Form1;
