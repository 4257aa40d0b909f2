#include "Batch.h"

#include <algorithm>

#include "BatchRun.h"
#include "ConsoleApplication.h"
#include "EventLoop.h"
#include "JUnitReport.h"
#include "ReplacingFile.h"
#include "System.h"
#include "TextFile.h"
#include "TnCnx.h"
#include "WSocket.h"

namespace {

// Standard output collects at most this much before it is written.
constexpr std::size_t kOutputChunk = 64 * 1024;

}  // namespace

TBatchRun::TBatchRun(const TOptions& Options) : options_(Options) {
  settings_.commandFile = *Options.file;
  settings_.defaultPort = Options.port.value_or(kTelnetService);
  settings_.settle = Options.settle;
  settings_.promptText = Options.prompt;
  if (Options.prompt) {
    settings_.prompt = TRegularExpression(*Options.prompt);
  }
  settings_.promptTimeout = Options.promptTimeout;
  for (const auto& pattern : Options.expect) {
    settings_.checks.Expect(TRegularExpression(pattern));
  }
  for (const auto& pattern : Options.failOn) {
    settings_.checks.FailOn(TRegularExpression(pattern));
  }
  settings_.transcriptPath = Options.transcript;
  signals_.OnReceived = [this](int) { SignalReceived(); };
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
  if (const int code = OpenRecords(); code != ExitCodes::kSuccess) {
    return code;
  }
  settings_.manyHosts = hosts_.Many();
  LimitJobsToOpenFiles();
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
  const std::string& file = *options_.file;
  for (const std::string* record : {&options_.transcript, &options_.junit}) {
    if (!record->empty() && IsSameFile(*record, file)) {
      // Played while it grows, it would never end; overwritten, it would be lost.
      errors_.Say("the " + std::string(record == &options_.junit ? "JUnit report" : "transcript") +
                  " '" + *record + "' is the command file '" + file + "'");
      return ExitCodes::kUsage;
    }
  }
  if (!options_.junit.empty() && !options_.transcript.empty() &&
      (options_.junit == options_.transcript || IsSameFile(options_.junit, options_.transcript))) {
    errors_.Say("the JUnit report '" + options_.junit + "' is the transcript");
    return ExitCodes::kUsage;
  }
  TTextFile probe;
  if (!probe.Open(file)) {
    errors_.Say("cannot read the command file '" + file + "': " + probe.ErrorText());
    return ExitCodes::kNoInput;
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

// Each session takes a socket, the command file and its records; a --jobs the system cannot
// give descriptors for would fail hosts at random.
void TBatchRun::LimitJobsToOpenFiles() {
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
    return;
  }
  const std::size_t possible =
      limit > kReserved + perJob ? static_cast<std::size_t>((limit - kReserved) / perJob) : 1;
  errors_.Say("--jobs lowered to " + std::to_string(possible) + ": the system allows " +
              std::to_string(limit) + " open files");
  jobs_ = possible;
  leaveRoomForClosing();
}

void TBatchRun::StartNextHosts() {
  while (active_ < jobs_ && nextHost_ < hosts_.Played().size() && Signal() == 0) {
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
    AfterGracefulCloses(QuitEventLoop);
  }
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
  // pass), or at once when many have collected.
  if (output_.PendingBytes() >= kOutputChunk) {
    FlushOutput();
  } else {
    FlushOutputSoon();
  }
}

void TBatchRun::FlushOutputSoon() {
  if (flushPosted_ || output_.PendingBytes() == 0) {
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
  const bool failedBefore = output_.Failed();
  if (!output_.Flush() && !failedBefore) {
    errors_.Say("write error: " + output_.ErrorText());
  }
}

void TBatchRun::Say(const THostEntry& Host, const std::string& Message) {
  errors_.Say(hosts_.Many() ? Host.text + ": " + Message : Message);
}

int TBatchRun::Finish() {
  FlushOutput();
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
