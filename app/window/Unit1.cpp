#include "Unit1.h"

#include <algorithm>
#include <chrono>

#include "Clipbrd.h"
#include "EventLoop.h"
#include "Exception.h"
#include "Findings.h"
#include "HostText.h"
#include "LocalTime.h"
#include "ReplacingFile.h"
#include "System.h"

TForm1* Form1 = nullptr;

namespace {

// The window definition was drawn at 96 dpi in the desktop's 8-point sans-serif font.
const TFont kWindowFont{"MS Sans Serif", -11, false, DEFAULT_CHARSET};
const TFont kTerminalFont{"Terminal", -16, false, DEFAULT_CHARSET};
const TFont kLogFont{"MS Sans Serif", -13, true, CHINESEBIG5_CHARSET};
const TFont kRunButtonFont{"MS Sans Serif", -16, true, DEFAULT_CHARSET};
// The verdict is read from a step away; the status text beside it at the log's size.
const TFont kVerdictFont{"MS Sans Serif", -20, true, DEFAULT_CHARSET, clWhite};
const TFont kStatusFont{"MS Sans Serif", -13, false, DEFAULT_CHARSET};

// The status line lies under the designed client area, which grows by its height; the step list
// stands beside the log, with the margin the log keeps to the window's edges.
constexpr std::int32_t kStatusLineHeight = 32;
constexpr std::int32_t kStepListWidth = 380;
constexpr std::int32_t kStepListTop = 16;
constexpr std::int32_t kMargin = 8;
constexpr std::int32_t kVerdictWidth = 72;
// Where the log lies as designed, which a plain command file keeps.
constexpr std::int32_t kLogLeft = 8;
constexpr std::int32_t kLogTop = 96;
constexpr std::int32_t kLogWidth = 409;
constexpr std::int32_t kLogHeight = 161;

// White on these reads without colour too: the verdict is the word.
constexpr TColor kPassColor = clGreen;
constexpr TColor kFailColor = 0x0000C0;
// A step's row: passed, failed, waiting for its answer.
constexpr TColor kPassedRowColor = 0xC8F0C8;
constexpr TColor kFailedRowColor = 0xC0C0F8;
constexpr TColor kWaitingRowColor = 0xC0F0FF;

// A plain command file's lines are counted for the status line up to this many.
constexpr std::int32_t kMostCountedLines = 100000;

// The message of the error being handled (empty for one that is no std::exception).
std::string CurrentErrorText() {
  try {
    throw;
  } catch (const std::exception& Error) {
    return Error.what();
  } catch (...) {
    return {};
  }
}

template <class T>
T* Place(TForm1* Form, std::int32_t Left, std::int32_t Top, std::int32_t Width, std::int32_t Height,
         const TFont& Font) {
  T* control = new T(Form);
  control->SetParent(Form);
  control->SetBounds(Left, Top, Width, Height);
  control->SetFont(Font);
  return control;
}

// RUN returns only when its run has ended. The events that come meanwhile (the session's progress,
// the replies, the Open dialog, another RUN, whose run then plays to its end before this one
// sends again) are handled here, in the run's waits.
void PlayToEnd(TScriptRun& Run) {
  Run.Start();
  while (!Run.Advance()) {
    HandleEventsFor(Run.RemainingWait());
  }
}

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Dulo Solmar Telnet Test Utility");
  SetDesignBounds(192, 107, 434, 292);
  plainWidth_ = Width();
  SetHeight(Height() + kStatusLineHeight);
  SetFont(kWindowFont);
  CreateControls();
}

// The controls in creation order. The session component comes before the reply log, which lies
// over it and hides it: the operator sees the log, never the terminal screen.
void TForm1::CreateControls() {
  Label1 = Place<TLabel>(this, 16, 60, 51, 13, kWindowFont);
  Label1->SetCaption("Modem IP ");
  Label2 = Place<TLabel>(this, 16, 20, 66, 13, kWindowFont);
  Label2->SetCaption("Command File");

  TnEmulVT1 = Place<TTnEmulVT>(this, 152, 128, 33, 33, kTerminalFont);
  TnEmulVT1->SetTabOrder(0);
  TnEmulVT1->SetTabStop(false);
  TnEmulVT1->SetBorderStyle(bsSingle);
  TnEmulVT1->SetAutoRepaint(true);
  TnEmulVT1->SetLocalEcho(false);
  TnEmulVT1->SetAutoLF(false);
  TnEmulVT1->SetAutoCR(false);
  TnEmulVT1->SetXlat(true);
  TnEmulVT1->SetMonoChrome(false);
  TnEmulVT1->SetLog(false);
  TnEmulVT1->SetRows(25);
  TnEmulVT1->SetCols(80);
  TnEmulVT1->SetBackRows(0);
  TnEmulVT1->SetBackColor(vtsWhite);
  TnEmulVT1->SetOptions(vtoBackColor);
  TnEmulVT1->SetLineHeight(16);
  TnEmulVT1->SetCharWidth(20);
  TnEmulVT1->SetFKeys(1);
  TnEmulVT1->SetIniFilename("TNEMULVT.INI");
  TnEmulVT1->SetSectionName("Windows");
  TnEmulVT1->SetKeyName("TnEmulVT");
  TnEmulVT1->SetError(0);
  TnEmulVT1->SetHostName("192.168.1.1");
  TnEmulVT1->SetPort(kTelnetService);
  TnEmulVT1->SetLocation(kSessionLocation);
  TnEmulVT1->SetUpperLock(false);
  TnEmulVT1->OnDataAvailable = [this](TTnEmulVT* Sender, const char* Buffer, std::int32_t& Len) {
    TnEmulVT1DataAvailable(Sender, Buffer, Len);
  };
  TnEmulVT1->OnSessionConnected = [this](TComponent*) { SessionConnected(TnEmulVT1->Error()); };
  TnEmulVT1->OnTryingNextAddress = [this](TComponent*) { driver_.TryingNextAddress(); };
  TnEmulVT1->OnSessionClosed = [this](TComponent*) { driver_.SessionClosed(); };

  Edit_IP = Place<TEdit>(this, 96, 56, 185, 21, kWindowFont);
  Edit_IP->SetText("192.168.1.1");
  Edit_IP->SetTabOrder(1);

  RichEdit1 = Place<TRichEdit>(this, 8, 96, 409, 161, kLogFont);
  RichEdit1->SetScrollBars(ssBoth);
  RichEdit1->SetTabOrder(2);
  RichEdit1->AddContextMenuItem("Save Log As\u2026", [this](TComponent*) { SaveLogAs(); });
  RichEdit1->AddContextMenuItem("Clear Log", [this](TComponent*) { RichEdit1->Lines().Clear(); });

  Edit_File = Place<TEdit>(this, 96, 16, 185, 21, kWindowFont);
  // The field shows the chosen path; Open is the way to choose one.
  Edit_File->SetReadOnly(true);
  Edit_File->SetTabOrder(3);
  // A long path shows its end, the file name; the tip shows all of it.
  Edit_File->SetKeepEndInView(true);

  Button_File = Place<TButton>(this, 288, 16, 97, 25, kWindowFont);
  Button_File->SetCaption("Open");
  Button_File->SetTabOrder(4);
  Button_File->OnClick = [this](TComponent* Sender) { Button_FileClick(Sender); };

  Button_Run = Place<TButton>(this, 288, 48, 97, 41, kRunButtonFont);
  Button_Run->SetCaption("RUN");
  Button_Run->SetTabOrder(5);
  Button_Run->OnClick = [this](TComponent* Sender) { Button_RunClick(Sender); };

  OpenDialog = new TOpenDialog(this);
  Edit_IP->OnReturnPressed = [this](TComponent* Sender) { Edit_IPReturnPressed(Sender); };
  CreateStatusLine();
  CreateStepList();
}

// Under the log, across the window and always at its bottom: the verdict (shown once a judged run
// has ended), then the status text, which a click on the line turns into the recent runs.
void TForm1::CreateStatusLine() {
  Panel_Status = new TPanel(this);
  Panel_Status->SetParent(this);
  Panel_Status->SetBounds(0, Height() - kStatusLineHeight, Width(), kStatusLineHeight);
  Panel_Status->SetAnchors(akLeft | akRight | akBottom);
  Panel_Status->SetBevel(true);
  Panel_Status->SetHint("Click for the recent runs");
  Panel_Status->OnClick = [this](TComponent* Sender) { Panel_StatusClick(Sender); };

  Label_Verdict = new TLabel(this);
  Label_Verdict->SetParent(Panel_Status);
  Label_Verdict->SetAutoSize(false);
  Label_Verdict->SetBounds(4, 2, kVerdictWidth, kStatusLineHeight - 4);
  Label_Verdict->SetFont(kVerdictFont);
  Label_Verdict->SetAlignment(taCenter);
  Label_Verdict->Hide();

  Label_Status = new TLabel(this);
  Label_Status->SetParent(Panel_Status);
  Label_Status->SetAutoSize(false);
  Label_Status->SetBounds(kMargin, 0, Width() - 2 * kMargin, kStatusLineHeight);
  Label_Status->SetAnchors(akLeft | akTop | akRight | akBottom);
  Label_Status->SetFont(kStatusFont);
  Label_Status->SetEllipsis(true);
  ShowStatus("Ready");

  PopupMenu_Runs = new TPopupMenu(this);
}

void TForm1::CreateStepList() {
  ListView_Steps = new TListView(this);
  ListView_Steps->SetParent(this);
  ListView_Steps->SetFont(kWindowFont);
  ListView_Steps->SetTabOrder(6);
  for (const auto& [caption, width] :
       {std::pair{"Line", 34}, std::pair{"Sends", 84}, std::pair{"Expects", 96},
        std::pair{"State", 56}, std::pair{"Time", 46}, std::pair{"Message", 100}}) {
    ListView_Steps->AddColumn(caption, width);
  }
  ListView_Steps->Hide();
}

void TForm1::UseOptions(const TOptions& Options) {
  // Before the file: a test script's steps show with --var's values in mind.
  variables_ = Options.variables;
  if (Options.host) {
    Edit_IP->SetText(*Options.host);
  }
  if (Options.file) {
    SetCommandFile(*Options.file);
  }
  if (Options.port) {
    TnEmulVT1->SetPort(*Options.port);
  }
  monitor_.SetTranscriptPath(Options.transcript);
  if (Options.prompt) {
    monitor_.SetPrompt(TRegularExpression(*Options.prompt));
    pacing_ = {true, Options.promptTimeout};
    promptText_ = Options.prompt;
  }
  for (const std::string& pattern : Options.expect) {
    checks_.Expect(TRegularExpression(pattern));
  }
  for (const std::string& pattern : Options.failOn) {
    checks_.FailOn(TRegularExpression(pattern));
  }
}

void TForm1::SetCommandFile(const std::string& Path) {
  Edit_File->SetText(Path);
  Edit_File->SetHint(Path);
  commandFilePath_ = Path;
  if (!TTestScript::IsTestScriptPath(Path)) {
    ShowSteps(nullptr);
    return;
  }
  // The steps show as soon as the script is chosen; RUN reads it again, and says its faults.
  const TTestScript script = TTestScript::Read(Path);
  const auto problems = script.ProblemsWith(variables_);
  ShowSteps(problems.empty() ? &script : nullptr);
  if (!problems.empty()) {
    ShowStatus("The test script has " + std::to_string(problems.size()) +
               (problems.size() == 1 ? " fault" : " faults") + "; RUN lists them");
  } else {
    ShowStatus("Test script: " + std::to_string(stepRows_.size()) +
               (stepRows_.size() == 1 ? " step" : " steps"));
  }
}

void TForm1::Button_FileClick(TComponent* /*Sender*/) {
  // A cancelled Open changes nothing: the field and the path RUN uses stay as they were.
  if (!OpenDialog->Execute()) {
    return;
  }
  SetCommandFile(OpenDialog->FileName());
}

// The log's lines as a text file, one line to a line of the file. The file is replaced whole: a
// save that fails (a full disk) leaves what the file held before.
void TForm1::SaveLogAs() {
  TSaveDialog dialog(nullptr);
  dialog.SetFileName(SuggestedLogFileName());
  if (!dialog.Execute()) {
    return;
  }
  const TRichEditStrings& lines = RichEdit1->Lines();
  std::string text;
  for (std::int32_t i = 0; i < lines.Count(); ++i) {
    text += lines.Strings(i);
    text += '\n';
  }
  const std::string& path = dialog.FileName();
  TReplacingFile file;
  if (!file.Open(path) || !file.Write(text) || !file.Commit()) {
    throw Exception("Cannot write \"" + path + "\". " + file.ErrorText());
  }
}

void TForm1::Button_RunClick(TComponent* /*Sender*/) {
  TRunWatch watch;
  watch.startTime = LocalTimeStamp();
  watch.startTick = GetTickCount();
  watch.end.host = Edit_IP->Text();
  runs_.push_back(&watch);
  try {
    PlayRun(watch);
  } catch (...) {
    runs_.pop_back();
    throw;
  }
  runs_.pop_back();
}

void TForm1::PlayRun(TRunWatch& Watch) {
  ShowVerdict({});
  // A transcript that cannot be opened is an error before anything is sent.
  if (!monitor_.OpenTranscript()) {
    ShowStatus("The transcript cannot be opened: nothing was sent");
    throw Exception("Cannot open the transcript '" + monitor_.TranscriptPath() + "' for appending");
  }
  // The run keeps its script alive: a RUN pressed during it reads the file anew.
  const std::shared_ptr<const TTestScript> script = ReadTestScript();
  script_ = script;
  scriptPath_ = commandFilePath_;
  ShowSteps(script.get());
  ShowStatus("Connecting\u2026");
  // Every RUN is judged on its own replies.
  driver_.Checks() = checks_;
  monitor_.ForgetPromptFindings();
  TScriptRun run(driver_, pacing_);
  Watch.run = &run;
  PlayToEnd(run);
  if (StopRequested()) {
    // The window has closed during the run: the host hears nothing more from this program.
    driver_.Close();
    return;
  }
  EndRun(Watch, run);
  if (run.Outcome() == TScriptRun::TOutcome::kError) {
    throw Exception(run.ErrorMessage());
  }
  if (run.Outcome() == TScriptRun::TOutcome::kStepFailed) {
    // The test has failed at that step: the host hears nothing more of it.
    driver_.Close(true);
  }
}

// The status line says how the run ended, and its verdict when there is something to judge.
void TForm1::EndRun(TRunWatch& Watch, const TScriptRun& Run) {
  TRunEnd& end = Watch.end;
  end.outcome = Run.Outcome();
  end.commandFile = commandFilePath_;
  end.connectWait = pacing_.connectTimeout;
  end.hostClosed = monitor_.HostClosed();
  end.sent = Run.PiecesSent();
  end.elapsed = std::chrono::milliseconds(GetTickCount() - Watch.startTick);
  if (const TStepPlayer* player = Run.Player()) {
    end.script = true;
    end.steps = player->StepsPassed();
    end.stepFailure = player->FailureMessage();
  }
  const TVerdict verdict =
      VerdictOf(Judged(), end,
                CheckFailures(driver_.Checks(), Run, monitor_, promptText_, pacing_.promptTimeout));
  ShowVerdict(verdict);
  ShowStatus(verdict.kind == TVerdict::TKind::kFail ? verdict.firstFailure : EndText(end));
  RememberRun(Watch, verdict);
}

// Something is judged: a test script's steps, --expect or --fail-on, the prompt's pace.
bool TForm1::Judged() const {
  return script_ != nullptr || checks_.Any() || pacing_.byPrompt;
}

// A test script is checked whole before anything connects: every fault (and a variable that
// nothing defines) is an error, one line each, and nothing is sent. Null for a plain file.
std::shared_ptr<const TTestScript> TForm1::ReadTestScript() {
  if (!TTestScript::IsTestScriptPath(commandFilePath_)) {
    return nullptr;
  }
  auto script = std::make_shared<const TTestScript>(TTestScript::Read(commandFilePath_));
  if (const std::string faults = script->ProblemsText(script->ProblemsWith(variables_));
      !faults.empty()) {
    ShowSteps(nullptr);
    ShowStatus("The test script cannot be played: nothing was sent");
    throw Exception(faults);
  }
  return script;
}

// The script read at RUN, unless another file was chosen since.
const TTestScript* TForm1::CommandScriptToPlay() const {
  return script_ && scriptPath_ == commandFilePath_ ? script_.get() : nullptr;
}

// A port named in Modem IP is for this connection only: the component keeps its own.
void TForm1::ConnectTo(const std::string& Host, const std::string& Port) {
  TRunWatch* watch = Playing();
  if (watch != nullptr) {
    watch->end.host = Host;
    watch->end.target = SessionTarget(Host, Port);
    ShowStatus(ConnectingText(watch->end.target));
  }
  TnEmulVT1->SetHostName(Host);
  const std::string ownPort = TnEmulVT1->Port();
  TnEmulVT1->SetPort(Port);
  try {
    TnEmulVT1->Connect();
  } catch (...) {
    TnEmulVT1->SetPort(ownPort);
    if (watch != nullptr) {
      watch->end.connectRaised = true;
      watch->end.connectErrorText = CurrentErrorText();
    }
    throw;
  }
  TnEmulVT1->SetPort(ownPort);
  // The number the service name stands for, once the component has looked it up.
  if (watch != nullptr && TnEmulVT1->PeerPort() != 0) {
    watch->end.target = SessionTarget(Host, std::to_string(TnEmulVT1->PeerPort()));
    ShowStatus(ConnectingText(watch->end.target));
  }
}

void TForm1::SessionConnected(std::uint16_t Error) {
  driver_.SessionConnected(Error);
  TRunWatch* watch = Playing();
  if (watch == nullptr) {
    return;
  }
  if (Error == 0) {
    ShowStatus(ConnectedText(watch->end.target));
  } else {
    watch->end.connectError = Error;
    watch->end.connectErrorText = monitor_.ConnectFailure();
  }
}

void TForm1::SendToSession(const std::string& Piece) {
  TRunWatch* watch = Playing();
  try {
    TnEmulVT1->SendStr(Piece);
  } catch (...) {
    if (watch != nullptr) {
      watch->end.sendRaised = true;
    }
    throw;
  }
  if (watch == nullptr || !stepRows_.empty()) {
    return;  // a test script's steps say what they wait for
  }
  if (watch->lines == 0) {
    watch->lines = TScriptRun::CountPieces(commandFilePath_, kMostCountedLines);
  }
  ShowStatus(SendingText(watch->run->PiecesSent() + 1, watch->lines));
}

void TForm1::CloseSession(bool /*Gracefully*/) {
  TnEmulVT1->Disconnect();
}

bool TForm1::StopRequested() const {
  return Application != nullptr && Application->Terminated();
}

void TForm1::TnEmulVT1DataAvailable(TTnEmulVT* /*Sender*/, const char* Buffer, std::int32_t& Len) {
  driver_.DataAvailable(Buffer, Len);
}

void TForm1::RepliesArrived(const TReplyBlock& Lines) {
  // The log keeps its last kMaxLogLines + 1 lines: the first line goes once it holds more than
  // kMaxLogLines, then the line is added.
  RichEdit1->Lines().AddKeepingLast(Lines.Text, Lines.Ends, kMaxLogLines + 1);
  // Nothing runs between the lines of a block, so the focus ends as it would line by line.
  FocusAfterReplies();
}

// The log takes the focus from the hidden terminal (keys stop going to the host once replies
// come), but never from Modem IP, where the operator may be typing the next address.
void TForm1::FocusAfterReplies() {
  if (!Edit_IP->Focused()) {
    RichEdit1->SetFocus();
  }
}

void TForm1::Edit_IPReturnPressed(TComponent* /*Sender*/) {
  // Pressed once the key's own event is over, as a click on RUN would be.
  PostToEventLoop([this] { Button_Run->Click(); });
}

// --- The status line ---------------------------------------------------------------------------

void TForm1::ShowStatus(const std::string& Text) {
  Label_Status->SetCaption(Text);
  Label_Status->SetHint(Text);
}

void TForm1::ShowVerdict(const TVerdict& Verdict) {
  const bool shown = Verdict.kind != TVerdict::TKind::kNone;
  Label_Verdict->SetVisible(shown);
  const std::int32_t textLeft = shown ? kVerdictWidth + 2 * kMargin : kMargin;
  Label_Status->SetBounds(textLeft, 0, Panel_Status->Width() - textLeft - kMargin,
                          kStatusLineHeight);
  if (!shown) {
    return;
  }
  const bool passed = Verdict.kind == TVerdict::TKind::kPass;
  Label_Verdict->SetCaption(passed ? "PASS" : "FAIL");
  Label_Verdict->SetColor(passed ? kPassColor : kFailColor);
}

void TForm1::RememberRun(const TRunWatch& Watch, const TVerdict& Verdict) {
  recentRuns_.push_back(RecentRunText(Watch.startTime, Watch.end.target,
                                      VerdictWord(Verdict, Watch.end), Watch.end.elapsed));
  if (recentRuns_.size() > kRecentRuns) {
    recentRuns_.erase(recentRuns_.begin());
  }
}

// The recent runs, newest first, as a list to read: nothing in it does anything.
void TForm1::Panel_StatusClick(TComponent* /*Sender*/) {
  PopupMenu_Runs->Clear();
  // The status text goes into a report or a ticket as it is.
  PopupMenu_Runs->Add("Copy Status", true, [this](TComponent*) {
    const std::string verdict = Label_Verdict->Visible() ? Label_Verdict->Caption() + ": " : "";
    Clipboard()->SetAsText(verdict + Label_Status->Caption());
  });
  PopupMenu_Runs->Add(recentRuns_.empty() ? "No runs yet" : "Recent runs", false);
  for (auto run = recentRuns_.rbegin(); run != recentRuns_.rend(); ++run) {
    PopupMenu_Runs->Add(*run, false);
  }
  PopupMenu_Runs->Popup(*Panel_Status, kMargin, 0);
}

std::string TForm1::SuggestedLogFileName() const {
  const std::string host = SplitHostPort(Edit_IP->Text()).Host;
  return SuggestedLogName(host, LocalTimeStamp());
}

// --- The step list -----------------------------------------------------------------------------

// The script's steps, none waiting yet; null: a plain command file, and no list.
void TForm1::ShowSteps(const TTestScript* Script) {
  stepRows_ = Script != nullptr ? StepRowsOf(*Script) : std::vector<TStepRow>{};
  ListView_Steps->Clear();
  for (const TStepRow& row : stepRows_) {
    ListView_Steps->AddItem({std::to_string(row.line), row.sends, row.expects});
  }
  LayOutForSteps(Script != nullptr);
}

// With the steps the log and the list share the window and grow with it, the list at the right;
// without them the log is back where it was designed, and keeps its place however the window is
// sized. The controls of the top rows never move.
void TForm1::LayOutForSteps(bool Steps) {
  if (Steps == stepLayout_) {
    return;
  }
  stepLayout_ = Steps;
  const std::int32_t stepsWidth = kLogLeft + kLogWidth + kMargin + kStepListWidth + kMargin;
  if (!Steps) {
    ListView_Steps->Hide();
    RichEdit1->SetAnchors(akLeft | akTop);
    RichEdit1->SetBounds(kLogLeft, kLogTop, kLogWidth, kLogHeight);
    if (Width() == stepsWidth) {
      SetWidth(plainWidth_);
    }
    return;
  }
  if (Width() < stepsWidth) {
    SetWidth(stepsWidth);
  }
  const std::int32_t bottom = Height() - kStatusLineHeight - kMargin;
  const std::int32_t listLeft = Width() - kMargin - kStepListWidth;
  ListView_Steps->SetBounds(listLeft, kStepListTop, kStepListWidth, bottom - kStepListTop);
  ListView_Steps->SetAnchors(akTop | akRight | akBottom);
  RichEdit1->SetBounds(kLogLeft, kLogTop, listLeft - kMargin - kLogLeft, bottom - kLogTop);
  RichEdit1->SetAnchors(akLeft | akTop | akRight | akBottom);
  ListView_Steps->Show();
}

std::int32_t TForm1::StepRowOf(std::int32_t Line) const {
  const auto row = std::find_if(stepRows_.begin(), stepRows_.end(),
                                [Line](const TStepRow& Row) { return Row.line == Line; });
  return row == stepRows_.end() ? -1 : static_cast<std::int32_t>(row - stepRows_.begin());
}

void TForm1::SetStepState(std::int32_t Row, const std::string& State, TColor Color) {
  ListView_Steps->SetItemText(Row, kStateColumn, State);
  ListView_Steps->SetItemColor(Row, Color);
}

void TForm1::StepStarted(const TStepReport& Step) {
  const std::int32_t row = StepRowOf(Step.line);
  if (row < 0) {
    return;  // a %sleep: the status line keeps what it said
  }
  SetStepState(row, Step.try_ > 1 ? "waiting (try " + std::to_string(Step.try_) + ")" : "waiting",
               kWaitingRowColor);
  ListView_Steps->MakeVisible(row);
  const TStepRow& step = stepRows_[static_cast<std::size_t>(row)];
  ShowStatus(step.waitingFor.empty()
                 ? StepText(row + 1, static_cast<std::int32_t>(stepRows_.size()), step.line)
                 : WaitingText(step.waitingFor, step.line, Step.try_));
}

void TForm1::StepEnded(const TStepReport& Step, TStepFailure Failure, const std::string& Message,
                       std::uint32_t Ms, bool Retrying) {
  const std::int32_t row = StepRowOf(Step.line);
  if (row < 0) {
    return;
  }
  ListView_Steps->SetItemText(row, kTimeColumn, SecondsText(std::chrono::milliseconds(Ms)));
  if (Failure == TStepFailure::kNone) {
    SetStepState(row, "passed", kPassedRowColor);
    return;
  }
  // A try that failed with tries left shows why until the next one starts.
  ListView_Steps->SetItemText(row, kMessageColumn, Message);
  ListView_Steps->SetItemHint(row, Message);
  if (!Retrying) {
    SetStepState(row, "FAILED", kFailedRowColor);
    ListView_Steps->SetItemBold(row, true);
  }
}

void TForm1::StepSkipped(const TStepReport& Step) {
  const std::int32_t row = StepRowOf(Step.line);
  if (row >= 0) {
    SetStepState(row, "skipped", clDefault);
    ListView_Steps->SetItemFontColor(row, clGray);
  }
}
