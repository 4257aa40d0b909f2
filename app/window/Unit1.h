#pragma once
// The test window: the Modem IP and Command File fields, the Open and RUN buttons, the reply log,
// and the hidden telnet session component that does the talking.
//
// RUN plays the command file to the Modem IP host (TScriptRun: connect, wait 300 ms, then one
// line at a time with 500 ms after each line) and returns when that run has ended. A test script
// (a ".tts" file) is read and checked whole first, and played step by step as batch mode plays
// it; a step that fails ends the session. Everything the host sends back is cleaned and shown in
// the reply log, line by line. The command line can preset
// the fields, press RUN, keep a transcript, pace the run by the host's prompt and judge it with
// --expect and --fail-on; without it the window is as it always was.
//
// Beside that, where the window had nothing, it shows the operator what is going on: a status
// line under the log (what the run is doing, how it ended in plain words, its PASS or FAIL when
// there is something to judge, and the recent runs on a click), and for a test script a list of
// its steps beside the log; the log and the list then grow with the window. With a plain command
// file every control keeps its place when the window is resized, as it always did. Enter in
// Modem IP presses RUN.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "Options.h"
#include "ReplyLines.h"
#include "RunMonitor.h"
#include "RunStatus.h"
#include "ScriptRun.h"
#include "SessionDriver.h"
#include "StdCtrls.h"
#include "StepRows.h"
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
  // What the window adds: the status line (its verdict and its text) and a test script's steps.
  TPanel* Panel_Status = nullptr;
  TLabel* Label_Verdict = nullptr;
  TLabel* Label_Status = nullptr;
  TListView* ListView_Steps = nullptr;
  TPopupMenu* PopupMenu_Runs = nullptr;

  // The columns of the step list.
  enum TStepColumn : std::int32_t {
    kLineColumn,
    kSendsColumn,
    kExpectsColumn,
    kStateColumn,
    kTimeColumn,
    kMessageColumn
  };
  // The recent runs the status line keeps, newest last.
  static constexpr std::size_t kRecentRuns = 20;
  const std::vector<std::string>& RecentRuns() const { return recentRuns_; }
  // The name Save Log As suggests now.
  std::string SuggestedLogFileName() const;

  // The path RUN opens; set by a confirmed Open (or --file). The Command File field only shows it.
  const std::string& CommandFilePath() const { return commandFilePath_; }

  // What the command line sets up: Modem IP, command file, port, transcript, prompt pacing.
  void UseOptions(const TOptions& Options);

  void Button_FileClick(TComponent* Sender);
  void Button_RunClick(TComponent* Sender);
  void TnEmulVT1DataAvailable(TTnEmulVT* Sender, const char* Buffer, std::int32_t& Len);
  void Edit_IPReturnPressed(TComponent* Sender);
  void Panel_StatusClick(TComponent* Sender);

 private:
  // What the window follows of one RUN for its status line (a RUN pressed during a run plays
  // inside it: the newest is the one playing).
  struct TRunWatch {
    std::string startTime;
    std::uint32_t startTick = 0;
    const TScriptRun* run = nullptr;
    std::int32_t lines = 0;  // a plain file's lines (0: not known yet, -1: not to be counted)
    TRunEnd end;             // its host and target as the connect went, the rest at the end
  };

  void CreateControls();
  void CreateStatusLine();
  void CreateStepList();
  void SetCommandFile(const std::string& Path);
  void FocusAfterReplies();
  void SaveLogAs();
  std::shared_ptr<const TTestScript> ReadTestScript();
  void PlayRun(TRunWatch& Watch);
  void EndRun(TRunWatch& Watch, const TScriptRun& Run);

  // The status line.
  void ShowStatus(const std::string& Text);
  void ShowVerdict(const TVerdict& Verdict);
  void RememberRun(const TRunWatch& Watch, const TVerdict& Verdict);
  TRunWatch* Playing() { return runs_.empty() ? nullptr : runs_.back(); }
  bool Judged() const;

  // The step list, and the layout it brings: shown for a test script, hidden for a plain file.
  void ShowSteps(const TTestScript* Script);
  void LayOutForSteps(bool Steps);
  std::int32_t StepRowOf(std::int32_t Line) const;
  void SetStepState(std::int32_t Row, const std::string& State, TColor Color);

  // TSessionLink
  std::string HostText() const override { return Edit_IP->Text(); }
  std::string CommandFileToPlay() const override { return commandFilePath_; }
  std::string DefaultPort() const override { return TnEmulVT1->Port(); }
  void ConnectTo(const std::string& Host, const std::string& Port) override;
  bool SessionUp() const override { return TnEmulVT1->IsConnected(); }
  void SendToSession(const std::string& Piece) override;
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
  bool WantsSteps() const override { return !stepRows_.empty(); }
  void StepStarted(const TStepReport& Step) override;
  void StepEnded(const TStepReport& Step, TStepFailure Failure, const std::string& Message,
                 std::uint32_t Ms, bool Retrying) override;
  void StepSkipped(const TStepReport& Step) override;

  void SessionConnected(std::uint16_t Error);

  std::string commandFilePath_;
  // The test script the latest RUN read, and the path it read it from.
  std::shared_ptr<const TTestScript> script_;
  std::string scriptPath_;
  std::map<std::string, std::string> variables_;  // --var
  TSessionDriver driver_{*this};
  TRunMonitor& monitor_ = driver_.Monitor();
  TScriptRun::TPacing pacing_;
  // --expect and --fail-on as given (each RUN is judged afresh), and --prompt's text.
  TReplyChecks checks_;
  std::optional<std::string> promptText_;
  std::vector<TRunWatch*> runs_;  // the RUNs playing, the newest last
  std::vector<std::string> recentRuns_;
  std::vector<TStepRow> stepRows_;  // the rows of the step list: none for a plain file
  bool stepLayout_ = false;
  std::int32_t plainWidth_ = 0;  // the client area's width as designed
};

// The program's one window.
extern TForm1* Form1;
