#include "RunStatus.h"

#include "StepPlayer.h"

namespace {

using TOutcome = TScriptRun::TOutcome;

// The socket's numbers for the two connect failures an operator meets every day.
constexpr std::uint16_t kRefused = 10061;
constexpr std::uint16_t kTimedOut = 10060;
// What the session's lookup says of a name with no address.
constexpr char kHostNotFound[] = "#11001";

// A run's duration: to a tenth of a second, "6.8 s".
std::string RunSeconds(std::chrono::milliseconds Elapsed) {
  return SecondsText(Elapsed, 1);
}

std::string Plural(std::int32_t Count, const char* Word) {
  return std::to_string(Count) + " " + Word + (Count == 1 ? "" : "s");
}

std::string NoSessionText(const TRunEnd& End) {
  std::string text = "No session: ";
  if (End.target.empty()) {
    text += "Modem IP is empty";
  } else if (End.hostClosed) {
    text += End.target + " closed the session before line 1 was sent";
  } else if (End.connectError == kRefused) {
    text += End.target + " refused the connection";
  } else if (End.connectError == kTimedOut || End.connectError == 0) {
    text +=
        End.target + " did not answer within " + std::to_string(End.connectWait.count()) + " ms";
  } else {
    text += End.target + " could not be reached (" + End.connectErrorText + ")";
  }
  if (End.commandFile.empty()) {
    text += "; no command file chosen either";
  }
  return text;
}

std::string ErrorText(const TRunEnd& End) {
  if (End.connectRaised) {
    if (End.connectErrorText.find(kHostNotFound) != std::string::npos) {
      return "No session: no address found for '" + End.host + "'";
    }
    return "No session: the connect to '" + End.host + "' failed";
  }
  if (End.sendRaised) {
    return "The modem is not connected: the session ended before line " +
           std::to_string(End.sent + 1) + " was sent";
  }
  return "The test script cannot be played: nothing was sent";
}

std::string FinishedText(const TRunEnd& End) {
  std::string text =
      "Finished: " + (End.script ? Plural(End.steps, "step") : Plural(End.sent, "line")) + " in " +
      RunSeconds(End.elapsed);
  if (End.hostClosed) {
    text += "; the modem closed the session after line " + std::to_string(End.sent);
  }
  return text;
}

// The characters a suggested file name keeps as they are.
bool FileNameSafe(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '.' ||
         C == '-' || C == '_';
}

}  // namespace

std::string SessionTarget(const std::string& Host, const std::string& Port) {
  const bool ipv6 = Host.find(':') != std::string::npos;
  return (ipv6 ? "[" + Host + "]" : Host) + ":" + Port;
}

std::string ConnectingText(const std::string& Target) {
  return "Connecting to " + Target + "\u2026";
}

std::string ConnectedText(const std::string& Target) {
  return "Connected to " + Target;
}

std::string SendingText(std::int32_t Line, std::int32_t Lines) {
  std::string text = "Connected; sending line " + std::to_string(Line);
  if (Lines > 0) {
    text += " of " + std::to_string(Lines);
  }
  return text;
}

std::string WaitingText(const std::string& Expected, std::int32_t Line, std::int32_t Try) {
  std::string where = "line " + std::to_string(Line);
  if (Try > 1) {
    where += ", try " + std::to_string(Try);
  }
  return "Waiting for " + Expected + " (" + where + ")";
}

std::string StepText(std::int32_t Step, std::int32_t Steps, std::int32_t Line) {
  return "Connected; step " + std::to_string(Step) + " of " + std::to_string(Steps) + " (line " +
         std::to_string(Line) + ")";
}

std::string EndText(const TRunEnd& End) {
  switch (End.outcome) {
    case TOutcome::kNoSession:
      return NoSessionText(End);
    case TOutcome::kNoFile:
      return End.commandFile.empty() ? "No command file chosen"
                                     : "Cannot read the command file '" + End.commandFile + "'";
    case TOutcome::kError:
      return ErrorText(End);
    case TOutcome::kStepFailed:
      return End.stepFailure;
    case TOutcome::kStopped:
      return "Stopped after line " + std::to_string(End.sent);
    case TOutcome::kPlayed:
      break;
  }
  return FinishedText(End);
}

bool EndedInFailure(const TRunEnd& End) {
  return End.outcome != TOutcome::kPlayed && End.outcome != TOutcome::kStopped;
}

TVerdict VerdictOf(bool Judged, const TRunEnd& End, const std::vector<std::string>& CheckFailures) {
  if (!Judged) {
    return {};
  }
  if (EndedInFailure(End)) {
    return {TVerdict::TKind::kFail, EndText(End)};
  }
  if (!CheckFailures.empty()) {
    return {TVerdict::TKind::kFail, CheckFailures.front()};
  }
  return {TVerdict::TKind::kPass, {}};
}

std::string VerdictWord(const TVerdict& Verdict, const TRunEnd& End) {
  switch (Verdict.kind) {
    case TVerdict::TKind::kPass:
      return "PASS";
    case TVerdict::TKind::kFail:
      return "FAIL";
    case TVerdict::TKind::kNone:
      break;
  }
  switch (End.outcome) {
    case TOutcome::kNoSession:
      return "no session";
    case TOutcome::kNoFile:
      return "no command file";
    case TOutcome::kError:
      return "error";
    case TOutcome::kStopped:
      return "stopped";
    case TOutcome::kStepFailed:
      return "FAIL";
    case TOutcome::kPlayed:
      break;
  }
  return "finished";
}

std::string RecentRunText(const std::string& StartTime, const std::string& Target,
                          const std::string& Word, std::chrono::milliseconds Elapsed) {
  // "2027-01-04T14:03:27.512": the time of day, to the second.
  const std::string time = StartTime.size() >= 19 ? StartTime.substr(11, 8) : StartTime;
  return time + "  " + (Target.empty() ? "(no Modem IP)" : Target) + "  " + Word + "  " +
         RunSeconds(Elapsed);
}

std::string SuggestedLogName(const std::string& Host, const std::string& TimeStamp) {
  std::string name = Host.empty() ? "log" : Host;
  for (char& c : name) {
    if (!FileNameSafe(c)) {
      c = '_';
    }
  }
  // "2027-01-04T14:03:27.512" as "2027-01-04-140327".
  std::string when;
  for (std::size_t i = 0; i < TimeStamp.size() && TimeStamp[i] != '.'; ++i) {
    const char c = TimeStamp[i];
    if (c == 'T') {
      when += '-';
    } else if (c != ':') {
      when += c;
    }
  }
  return name + "-" + when + ".log";
}
