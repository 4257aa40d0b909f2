#include "BatchTable.h"

#include <algorithm>
#include <string>

namespace {

// A RESULT cell may quote a 1023-byte piece or a 4095-character reply line; the table keeps one
// row to a line, and the JUnit report has the whole text.
constexpr std::size_t kMaxResultCharacters = 100;
constexpr char kEllipsis[] = "...";

// Text cut to Max characters (not bytes: a character is never split), ending with the ellipsis
// when it was cut.
std::string Shortened(const std::string& Text, std::size_t Max) {
  // UTF-8 continuation bytes have the top bits 10, so "é" (C3 A9) counts once, at C3.
  const auto isCharacterStart = [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  };
  // With Max 100, keep is 97: the cut is noted where the 98th character starts, but used only if a
  // 101st turns up, so a text of exactly 100 stays whole. Max must be at least 3, or the unsigned
  // subtraction wraps.
  const std::size_t keep = Max - (sizeof kEllipsis - 1);
  std::size_t characters = 0;
  std::size_t cut = Text.size();
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (!isCharacterStart(Text[i])) {
      continue;
    }
    if (characters == keep) {
      cut = i;
    }
    if (++characters > Max) {
      return Text.substr(0, cut) + kEllipsis;
    }
  }
  return Text;
}

std::string ResultText(const std::optional<THostResult>& Result) {
  switch (KindOf(Result)) {
    case TResultKind::kPass:
      return "PASS";
    case TResultKind::kNoSession:
      return "NO SESSION";
    case TResultKind::kClosed:
      // A test script's host that ended the session did so during a step: the cell names it.
      if (Result->stepFailed) {
        return Shortened("CLOSED: " + Result->failures.front(), kMaxResultCharacters);
      }
      return "CLOSED";
    case TResultKind::kNoFile:
      return "NO FILE";
    case TResultKind::kInterrupted:
      return "INTERRUPTED";
    case TResultKind::kFail:
      break;
  }
  return Shortened("FAIL: " + Result->failures.front(), kMaxResultCharacters);
}

// Width is a minimum, counted in bytes: longer text is kept whole and pushes its row's later
// columns right.
std::string Padded(std::string Text, std::size_t Width, bool Right = false) {
  if (Text.size() < Width) {
    Text.insert(Right ? 0 : Text.size(), Width - Text.size(), ' ');
  }
  return Text;
}

}  // namespace

TBatchTable::TBatchTable(const std::vector<THostEntry>& Hosts, TErrorChannel& Errors)
    : hosts_(Hosts), errors_(Errors), results_(Hosts.size()) {
  ShowProgress();
}

// Call once per host: a second call would replace the result but count the host as done again.
void TBatchTable::Add(const THostEntry& Host, THostResult Result) {
  ++done_;
  // The kind is read before the move below empties Result.
  passed_ += KindOf(Result) == TResultKind::kPass ? 1 : 0;
  results_[Host.index] = std::move(Result);
  ShowProgress();
}

void TBatchTable::PrintSummary(const TSummary& Summary) {
  // An empty line also makes the channel forget the progress text, so Print does not draw it again
  // below the summary.
  errors_.Progress({});
  if (!Summary.line.empty()) {
    errors_.Print(Summary.line + "\n");
  }
}

void TBatchTable::PrintTable(const std::string& RunFailures) {
  errors_.Progress({});
  std::size_t hostWidth = 4;
  for (const THostEntry& host : hosts_) {
    hostWidth = std::max(hostWidth, host.name.size());
  }
  std::string table = Padded("HOST", hostWidth) + "  " + Padded("SENT", 6, true) + "  " +
                      Padded("REPLIES", 8, true) + "  RESULT\n";
  // Indexed by the kind's numeric value: a new kind needs a larger array.
  std::size_t counts[6] = {};
  for (std::size_t i = 0; i < results_.size(); ++i) {
    const std::optional<THostResult>& result = results_[i];
    ++counts[static_cast<int>(KindOf(result))];
    table += Padded(hosts_[i].name, hostWidth) + "  " +
             Padded(std::to_string(result ? result->sent : 0), 6, true) + "  " +
             Padded(std::to_string(result ? result->replyLines : 0), 8, true) + "  " +
             ResultText(result) + "\n";
  }
  const auto count = [&](TResultKind Kind) {
    return std::to_string(counts[static_cast<int>(Kind)]);
  };
  table += std::to_string(results_.size()) + (results_.size() == 1 ? " host: " : " hosts: ") +
           count(TResultKind::kPass) + " passed, " + count(TResultKind::kFail) + " failed, " +
           count(TResultKind::kNoSession) + " no session, " + count(TResultKind::kClosed) +
           " closed";
  // These two appear only when they occurred; the four totals above are printed even at 0.
  for (const TResultKind kind : {TResultKind::kNoFile, TResultKind::kInterrupted}) {
    if (counts[static_cast<int>(kind)] > 0) {
      table += ", " + count(kind) + (kind == TResultKind::kNoFile ? " no file" : " interrupted");
    }
  }
  table += "\n";
  if (!RunFailures.empty()) {
    table += RunFailures + "\n";
  }
  errors_.Print(table);
}

void TBatchTable::ShowProgress() {
  // Whatever did not pass counts as failed here, closed and interrupted hosts included: 3 done
  // with 2 passed shows 1 failed.
  errors_.Progress(std::to_string(done_) + "/" + std::to_string(results_.size()) + " done, " +
                   std::to_string(passed_) + " passed, " + std::to_string(done_ - passed_) +
                   " failed");
}
