#include "Unit1.h"

#include "EventLoop.h"
#include "Exception.h"
#include "ReplacingFile.h"

TForm1* Form1 = nullptr;

namespace {

// The window definition was drawn at 96 dpi in the desktop's 8-point sans-serif font.
const TFont kWindowFont{"MS Sans Serif", -11, false, DEFAULT_CHARSET};
const TFont kTerminalFont{"Terminal", -16, false, DEFAULT_CHARSET};
const TFont kLogFont{"MS Sans Serif", -13, true, CHINESEBIG5_CHARSET};
const TFont kRunButtonFont{"MS Sans Serif", -16, true, DEFAULT_CHARSET};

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
  TnEmulVT1->OnSessionConnected = [this](TComponent*) {
    driver_.SessionConnected(TnEmulVT1->Error());
  };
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
}

void TForm1::UseOptions(const TOptions& Options) {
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
  variables_ = Options.variables;
  if (Options.prompt) {
    monitor_.SetPrompt(TRegularExpression(*Options.prompt));
    pacing_ = {true, Options.promptTimeout};
  }
}

void TForm1::SetCommandFile(const std::string& Path) {
  Edit_File->SetText(Path);
  Edit_File->SetHint(Path);
  commandFilePath_ = Path;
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
  // A transcript that cannot be opened is an error before anything is sent.
  if (!monitor_.OpenTranscript()) {
    throw Exception("Cannot open the transcript '" + monitor_.TranscriptPath() + "' for appending");
  }
  // The run keeps its script alive: a RUN pressed during it reads the file anew.
  const std::shared_ptr<const TTestScript> script = ReadTestScript();
  script_ = script;
  scriptPath_ = commandFilePath_;
  TScriptRun run(driver_, pacing_);
  PlayToEnd(run);
  if (run.Outcome() == TScriptRun::TOutcome::kError) {
    throw Exception(run.ErrorMessage());
  }
  if (run.Outcome() == TScriptRun::TOutcome::kStepFailed) {
    // The test has failed at that step: the host hears nothing more of it.
    driver_.Close(true);
  }
  if (StopRequested()) {
    // The window has closed during the run: the host hears nothing more from this program.
    driver_.Close();
  }
}

// A test script is checked whole before anything connects: every fault (and a variable that
// nothing defines) is an error, one line each, and nothing is sent. Null for a plain file.
std::shared_ptr<const TTestScript> TForm1::ReadTestScript() const {
  if (!TTestScript::IsTestScriptPath(commandFilePath_)) {
    return nullptr;
  }
  auto script = std::make_shared<const TTestScript>(TTestScript::Read(commandFilePath_));
  if (const std::string faults = script->ProblemsText(script->ProblemsWith(variables_));
      !faults.empty()) {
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
  TnEmulVT1->SetHostName(Host);
  const std::string ownPort = TnEmulVT1->Port();
  TnEmulVT1->SetPort(Port);
  try {
    TnEmulVT1->Connect();
  } catch (...) {
    TnEmulVT1->SetPort(ownPort);
    throw;
  }
  TnEmulVT1->SetPort(ownPort);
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
