#include "Batch.h"

#include <algorithm>
#include <map>

#include "BatchRun.h"
#include "Check.h"
#include "ConsoleApplication.h"
#include "EventLoop.h"
#include "JUnitReport.h"
#include "ReplacingFile.h"
#include "System.h"
#include "TestScript.h"
#include "TnCnx.h"
#include "WSocket.h"

namespace {

// Standard output collects at most this much before it is written.
constexpr std::size_t kOutputChunk = 64 * 1024;
// A reader slower than the hosts: once this much waits for it, the hosts whose lines keep coming
// are no longer read from (their TCP windows close, so they wait as they would for a slow network)
// until it has taken all but the low mark. The other hosts' timers and sends go on.
constexpr std::size_t kOutputHighMark = 4 * 1024 * 1024;
constexpr std::size_t kOutputLowMark = 1024 * 1024;
// How many hosts start in one pass of the event loop.
constexpr std::size_t kStartsPerPass = 50;

}  // namespace

TBatchRun::TBatchRun(const TOptions& Options) : options_(Options) {
  settings_.commandFile = *Options.file;
  settings_.defaultPort = Options.port.value_or(kTelnetService);
  settings_.settle = Options.settle;
  // A script's steps say when its answers have all come: waiting on would only slow the bench.
  if (TTestScript::IsTestScriptPath(settings_.commandFile) && !Options.settleGiven) {
    settings_.settle = std::chrono::milliseconds(0);
  }
  settings_.variables = Options.variables;
  settings_.promptText = Options.prompt;
  if (Options.prompt) {
    settings_.prompt = TRegularExpression(*Options.prompt);
  }
  settings_.promptTimeout = Options.promptTimeout;
  settings_.connectTimeout = Options.connectTimeout;
  for (const auto& pattern : Options.expect) {
    settings_.checks.Expect(TRegularExpression(pattern));
  }
  for (const auto& pattern : Options.failOn) {
    settings_.checks.FailOn(TRegularExpression(pattern));
  }
  settings_.transcriptPath = Options.transcript;
  signals_.OnReceived = [this](int) { SignalReceived(); };
  output_.OnProgress = [this] { OutputProgressed(); };
}

TBatchRun::~TBatchRun() = default;

int TBatchRun::Execute() {
  if (const int code = hosts_.Read(options_, [this](const std::string& M) { errors_.Say(M); });
      code != ExitCodes::kSuccess) {
    return code;
  }
  if (const int code = CheckFiles(); code != ExitCodes::kSuccess) {
    return code;
  }
  if (const int code = LimitJobsToOpenFiles(); code != ExitCodes::kSuccess) {
    return code;
  }
  if (const int code = OpenRecords(); code != ExitCodes::kSuccess) {
    return code;
  }
  settings_.manyHosts = hosts_.Many();
  errors_.ShowProgress(hosts_.Many() && StandardErrorIsTerminal());
  errors_.SetOutputOnTerminal(StandardOutputIsTerminal());
  table_ = std::make_unique<TBatchTable>(hosts_.Played(), errors_);
  running_.resize(hosts_.Played().size());
  // Everything happens inside the loop, so that the last host's end can always end it.
  PostToEventLoop([this] { StartNextHosts(); });
  RunEventLoop();
  return Finish();
}

// The files are checked before anything is sent: a run that could not record or play its file
// would only waste the modems' time.
int TBatchRun::CheckFiles() {
  if (const int code = CheckNoOutputIsAnother(); code != ExitCodes::kSuccess) {
    return code;
  }
  const std::string& file = *options_.file;
  if (TTestScript::IsTestScriptPath(file)) {
    return CheckScript();
  }
  // Read once, here: a file edited during the run is still played the same to every host.
  return PlainFileFaults(
      file, settings_.commandPieces.emplace(),
      [this](const std::string& Message) { errors_.Say(Message); }, THostList::TFaults::kFirst);
}

// A script is read once, as a plain file is, and refused with every fault of it said; so is one
// that some host's run would play with a variable nothing gives a value.
int TBatchRun::CheckScript() {
  auto script = std::make_shared<TTestScript>(TTestScript::Read(*options_.file));
  const auto say = [this](const std::string& Message) { errors_.Say(Message); };
  if (const int code = ScriptFaults(*script, say, THostList::TFaults::kFirst);
      code != ExitCodes::kSuccess) {
    return code;
  }
  const std::vector<std::string> undefined =
      UndefinedForHosts(*script, hosts_.Played(), options_.variables);
  for (const std::string& fault : undefined) {
    errors_.Say(fault);
  }
  if (!undefined.empty()) {
    return ExitCodes::kDataError;
  }
  settings_.script = std::move(script);
  return ExitCodes::kSuccess;
}

// No file the run writes may be one it reads or another it writes: a transcript played while it
// grows would never end, a report or a reply file would replace the command file or a list of
// hosts, and two records in one file would be neither. Files that exist are compared by device
// and inode, names still to be made by where they would be made.
int TBatchRun::CheckNoOutputIsAnother() {
  struct TRunFile {
    std::string role;
    std::string path;
    bool output;
    bool followLink;  // the --output-dir files are never opened through a link
  };
  std::vector<TRunFile> files = {{"command file", *options_.file, false, true}};
  for (const std::string& path : options_.hostsFiles) {
    files.push_back({"hosts file", path, false, true});
  }
  files.push_back({"transcript", options_.transcript, true, true});
  files.push_back({"JUnit report", options_.junit, true, true});
  for (const THostEntry& host : hosts_.Played()) {
    if (!host.files.empty()) {
      files.push_back({"reply file", host.files + ".log", true, false});
      if (!options_.transcript.empty()) {
        files.push_back({"host's transcript", host.files + ".transcript", true, false});
      }
    }
  }
  std::map<std::string, const TRunFile*> seen;
  for (const TRunFile& file : files) {
    if (file.path.empty()) {
      continue;
    }
    const auto [earlier, added] = seen.emplace(FileIdentity(file.path, file.followLink), &file);
    if (!added && file.output) {
      errors_.Say("the " + file.role + " '" + file.path + "' is the " + earlier->second->role +
                  " '" + earlier->second->path + "'");
      return ExitCodes::kUsage;
    }
  }
  return ExitCodes::kSuccess;
}

int TBatchRun::OpenRecords() {
  if (!options_.transcript.empty()) {
    auto transcript = std::make_shared<TTranscriptFile>();
    if (!transcript->Open(options_.transcript)) {
      errors_.Say("cannot open the transcript '" + options_.transcript +
                  "' for appending: " + transcript->ErrorText());
      return ExitCodes::kCannotCreate;
    }
    transcript->OnWriteError = [this](const std::string& Reason) {
      errors_.Say("cannot write the transcript '" + options_.transcript + "': " + Reason +
                  "; it ends here");
    };
    settings_.sharedTranscript = std::move(transcript);
  }
  if (!options_.outputDir.empty()) {
    if (std::string error; !MakeFolder(options_.outputDir, error)) {
      errors_.Say("cannot make the folder '" + options_.outputDir + "': " + error);
      return ExitCodes::kCannotCreate;
    }
  }
  if (!options_.junit.empty()) {
    // A report that could not be put in place would only be found missing after the whole run.
    if (TReplacingFile probe; !probe.Open(options_.junit)) {
      errors_.Say("cannot write the JUnit report '" + options_.junit + "': " + probe.ErrorText());
      return ExitCodes::kCannotCreate;
    }
    report_ = std::make_unique<TJUnitReport>();
    for (const THostEntry& host : hosts_.Played()) {
      report_->AddSuite(host.name, host.text);
    }
    settings_.report = report_.get();
  }
  return ExitCodes::kSuccess;
}

// Each session takes a socket, room for the files its name lookup opens, and its records; a
// --jobs the system cannot give descriptors for would fail hosts at random, and with too few for
// even one every host would fail, each with some lookup's error.
int TBatchRun::LimitJobsToOpenFiles() {
  const std::size_t wanted =
      std::min<std::size_t>(static_cast<std::size_t>(options_.jobs), hosts_.Played().size());
  jobs_ = std::max<std::size_t>(wanted, 1);
  const std::uint64_t limit = RaiseOpenFileLimit();
  constexpr std::uint64_t kReserved = 64;  // standard streams, the event loop, the records
  const std::uint64_t perJob = 2 + (options_.outputDir.empty() ? 0 : 2);
  // Sessions that have ended wait a moment for their hosts with a descriptor each: only as many as
  // the limit has room for besides the running hosts.
  const auto leaveRoomForClosing = [&] {
    const std::uint64_t used = kReserved + perJob * jobs_;
    if (limit != 0) {
      SetMaxGracefulCloses(static_cast<std::size_t>(limit > used ? limit - used : 0));
    }
  };
  if (limit == 0 || limit >= kReserved + perJob * jobs_) {
    leaveRoomForClosing();
    return ExitCodes::kSuccess;
  }
  if (limit < kReserved + perJob) {
    errors_.Say("too few open files for even one host: the system allows " + std::to_string(limit) +
                ", a host needs " + std::to_string(kReserved + perJob) + " (ulimit -n)");
    return ExitCodes::kCannotCreate;
  }
  const auto possible = static_cast<std::size_t>((limit - kReserved) / perJob);
  errors_.Say("--jobs lowered to " + std::to_string(possible) + ": the system allows " +
              std::to_string(limit) + " open files");
  jobs_ = possible;
  leaveRoomForClosing();
  return ExitCodes::kSuccess;
}

// Hosts start a few at a time, one group per pass of the event loop: thousands started in one
// pass would hold up the waits of the first until the last had started.
void TBatchRun::StartNextHosts() {
  startPosted_ = false;
  for (std::size_t started = 0;
       active_ < jobs_ && nextHost_ < hosts_.Played().size() && Signal() == 0; ++started) {
    if (started == kStartsPerPass) {
      StartNextHostsSoon();
      return;
    }
    const std::size_t index = nextHost_++;
    auto run = std::make_unique<THostRun>(settings_, *this, hosts_.Played()[index]);
    THostRun& host = *run;
    running_[index] = std::move(run);
    ++active_;
    // One host alone stops before anything is sent when its --output-dir files cannot be opened;
    // one of many is played all the same, and fails for it.
    if (!host.OpenRecords() && !hosts_.Many()) {
      notStartedCode_ = ExitCodes::kCannotCreate;
      QuitEventLoop();
      return;
    }
    host.Start();
  }
  if (active_ == 0) {
    // The sessions' hosts are given their moment to end the stream too.
    AfterGracefulCloses([this] { EndWhenOutputWritten(); });
  }
}

void TBatchRun::StartNextHostsSoon() {
  if (!startPosted_) {
    startPosted_ = true;
    PostToEventLoop([this] { StartNextHosts(); });
  }
}

// Every host has ended: the run ends once its reader has taken the last lines, or at once when it
// cannot (a failed write, a signal).
void TBatchRun::EndWhenOutputWritten() {
  if (output_.PendingBytes() > 0 && !output_.Failed() && Signal() == 0) {
    waitingForOutput_ = true;
    return;
  }
  QuitEventLoop();
}

void TBatchRun::HostEnded(const THostEntry& Host, THostResult Result) {
  table_->Add(Host, std::move(Result));
  --active_;
  // The run is gone once the event that ended it is over.
  const std::size_t index = Host.index;
  PostToEventLoop([this, index] {
    running_[index].reset();
    StartNextHosts();
  });
}

void TBatchRun::SignalReceived() {
  if (waitingForOutput_) {
    QuitEventLoop();
    return;
  }
  for (const auto& run : running_) {
    if (run) {
      run->WakeSoon();
    }
  }
}

void TBatchRun::Output(const THostEntry& Host, const TReplyBlock& Lines) {
  const TErrorChannel::TOutputWrite outputWrite = errors_.AroundOutput();
  const std::string prefix = hosts_.Many() ? Host.text + ": " : "";
  for (std::size_t i = 0; i < Lines.Count(); ++i) {
    output_.AddLine(Lines.Line(i), prefix);
  }
  // Lines leave in one write per pass of the event loop (a flood's reads come several to a
  // pass), or at once when many have collected and the reader has room.
  if (output_.PendingBytes() >= kOutputChunk && !output_.WaitingForRoom()) {
    FlushOutput();
  } else {
    FlushOutputSoon();
  }
  if (output_.PendingBytes() >= kOutputHighMark) {
    HoldReading(Host.index);
  }
}

void TBatchRun::HoldReading(std::size_t Index) {
  if (running_[Index] && held_.insert(Index).second) {
    running_[Index]->HoldReading(true);
  }
}

// The reader took bytes that waited, or its write failed.
void TBatchRun::OutputProgressed() {
  NoteOutputFailure();
  if (output_.Failed() || output_.PendingBytes() <= kOutputLowMark) {
    for (const std::size_t index : held_) {
      if (running_[index]) {
        running_[index]->HoldReading(false);
      }
    }
    held_.clear();
  }
  if (waitingForOutput_ && (output_.PendingBytes() == 0 || output_.Failed())) {
    QuitEventLoop();
  }
}

void TBatchRun::NoteOutputFailure() {
  if (output_.Failed() && !outputFailureSaid_) {
    outputFailureSaid_ = true;
    errors_.Say("write error: " + output_.ErrorText());
  }
}

void TBatchRun::FlushOutputSoon() {
  if (flushPosted_ || output_.PendingBytes() == 0 || output_.WaitingForRoom()) {
    return;
  }
  flushPosted_ = true;
  PostToEventLoop([this] {
    flushPosted_ = false;
    FlushOutput();
  });
}

// The first write that fails is reported at once; the run goes on, and its outcome says so.
void TBatchRun::FlushOutput() {
  const TErrorChannel::TOutputWrite outputWrite = errors_.AroundOutput();
  output_.Flush();
  NoteOutputFailure();
}

void TBatchRun::Say(const THostEntry& Host, const std::string& Message) {
  errors_.Say(hosts_.Many() ? Host.text + ": " + Message : Message);
}

int TBatchRun::Finish() {
  FlushOutput();
  // A signal ends the run at once, however much its reader has still to take.
  if (const std::size_t dropped = output_.Drop(); dropped > 0) {
    errors_.Say(std::to_string(dropped) +
                " bytes of standard output were not written: its reader did not take them");
  }
  if (notStartedCode_ != ExitCodes::kSuccess) {
    return notStartedCode_;
  }
  // Hosts the run never reached, or left when a signal came.
  if (report_) {
    for (const THostEntry& host : hosts_.Played()) {
      if (!table_->Ended(host.index)) {
        report_->Error(host.index, "interrupted");
      }
    }
  }
  bool reportFailed = false;
  if (report_ && !report_->Write(options_.junit)) {
    errors_.Say("cannot write the JUnit report '" + options_.junit + "': " + report_->ErrorText());
    reportFailed = true;
  }
  if (!hosts_.Many()) {
    const TSummary summary =
        SummaryOfOne(table_->Results().front(), Signal(), reportFailed, output_.Failed());
    table_->PrintSummary(summary);
    return summary.code;
  }
  table_->PrintTable(RunFailuresLine(output_.Failed(), reportFailed));
  return ExitCodeOfMany(table_->Results(), Signal(), output_.Failed() || reportFailed);
}

int RunBatch(const TOptions& Options, int& Argc, char** Argv) {
  TConsoleApplication application(Argc, Argv);
  TBatchRun run(Options);
  return run.Execute();
}
