#include "JUnitReport.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ControlBytes.h"
#include "LocalTime.h"
#include "ReplacingFile.h"
#include "SpoolFile.h"
#include "TextEncoding.h"

namespace {

constexpr const char* kReportName = "telnet-test-utility";
constexpr const char* kConnectCase = "connect";
// What a case keeps of its reply or failure text in memory before it goes to the spool. Small,
// since every host of a run may be flooding at once; large enough that a spooled stretch costs
// little to keep track of.
constexpr std::size_t kBufferBytes = 16 * 1024;
// The size of the writes to the report and of the reads back from the spool.
constexpr std::size_t kChunkBytes = 64 * 1024;
// "YYYY-MM-DDTHH:MM:SS": JUnit's timestamp has neither a fraction of a second nor a zone.
constexpr std::size_t kTimestampLength = 19;
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// U+FFFE and U+FFFF, which XML 1.0 forbids, in valid UTF-8 at Text[At].
bool IsNonCharacterAt(const std::string& Text, std::size_t At) {
  return Text.compare(At, 2, "\xEF\xBF") == 0 && At + 2 < Text.size() &&
         (Text[At + 2] == '\xBE' || Text[At + 2] == '\xBF');
}

const char* EscapeOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    // As references they read back as themselves, in attribute values too, where a parser would
    // turn them into spaces; a carriage return in text would read back as a line feed.
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    default:
      return IsControlByte(c) ? kReplacementCharacter : nullptr;
  }
}

// Bytes from outside as XML text that is well-formed in element content and in a quoted attribute
// value alike: the one place the report's text is made safe.
void AppendXmlText(std::string& Xml, std::string_view Bytes) {
  const std::string text = ValidUtf8(Bytes);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsNonCharacterAt(text, i)) {
      Xml += kReplacementCharacter;
      i += 2;
    } else if (const char* escape = EscapeOf(text[i])) {
      Xml += escape;
    } else {
      Xml += text[i];
    }
  }
}

std::string XmlText(std::string_view Bytes) {
  std::string xml;
  AppendXmlText(xml, Bytes);
  return xml;
}

std::string Seconds(std::uint64_t Ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03u", static_cast<unsigned long long>(Ms / 1000),
                static_cast<unsigned>(Ms % 1000));
  return text;
}

// A stretch of the spool.
struct TExtent {
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
};

// The report's text that memory does not keep, in a spool file. After a failure nothing more is
// kept, and Write reports the reason.
class TSpool {
 public:
  // Appends Text; its place, or nothing after a failure.
  std::optional<TExtent> Append(std::string_view Text) {
    const std::optional<std::uint64_t> offset = file_.Append(Text);
    if (!offset) {
      return std::nullopt;
    }
    return TExtent{*offset, Text.size()};
  }

  // Passes the extent's text to Sink in chunks; false when it cannot be read back.
  template <typename TSink>
  bool Read(const TExtent& Extent, TSink&& Sink) {
    for (std::uint64_t done = 0; done < Extent.Size;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(Extent.Size - done, kChunkBytes));
      if (!file_.Read(Extent.Offset + done, want, chunk_)) {
        return false;
      }
      Sink(std::string_view(chunk_));
      done += want;
    }
    return true;
  }

  const std::string& ErrorText() const { return file_.ErrorText(); }

 private:
  TSpoolFile file_;
  std::string chunk_;  // what Read passes on
};

// XML text of one element's content, one entry to a line. A reader must be able to take the
// element whole (libxml2 refuses a text node past 10 MB), so a host that floods keeps only the
// start of its text and the end: the first kKeptHeadBytes of the entries, then the latest
// kKeptTailBytes, with a line between them that says what was left out. Sizes are counted in the
// entries' own bytes and line feeds, as --output-dir's files hold them. The start is in memory up
// to kBufferBytes, the rest in the spool; the end is in memory while entries come, and goes to the
// spool when the case is over.
class TSpooledText {
 public:
  bool Empty() const { return entries_ == 0; }

  void AddEntry(std::string_view Bytes, TSpool& Spool) {
    const bool first = entries_++ == 0;
    const std::size_t size = Bytes.size() + (first ? 0 : 1);
    if (headSize_ < TJUnitReport::kKeptHeadBytes) {
      headSize_ += size;
      AppendEntry(buffer_, Bytes, first);
      if (buffer_.size() >= kBufferBytes) {
        MoveHeadToSpool(Spool);
      }
      return;
    }
    TTailEntry& entry = tail_.emplace_back();
    entry.Size = size;
    AppendEntry(entry.Xml, Bytes, first);
    tailSize_ += size;
    // The latest entry stays, however long: the end of the text is never empty.
    while (tailSize_ > TJUnitReport::kKeptTailBytes && tail_.size() > 1) {
      tailSize_ -= tail_.front().Size;
      leftOutBytes_ += tail_.front().Size;
      ++leftOutEntries_;
      tail_.pop_front();
    }
  }

  // The case is over: what memory holds of its text goes to the spool.
  void MoveToSpool(TSpool& Spool) {
    MoveHeadToSpool(Spool);
    std::string end;
    for (const TTailEntry& entry : tail_) {
      end += entry.Xml;
    }
    std::deque<TTailEntry>().swap(tail_);
    tailSize_ = 0;
    if (!end.empty()) {
      if (const std::optional<TExtent> extent = Spool.Append(end)) {
        AddExtent(tailExtents_, *extent);
      }
    }
  }

  template <typename TSink>
  bool WriteTo(TSpool& Spool, TSink&& Sink) const {
    if (!WriteExtents(extents_, Spool, Sink)) {
      return false;
    }
    Sink(std::string_view(buffer_));
    if (leftOutEntries_ > 0) {
      Sink(std::string_view(LeftOutNote()));
    }
    if (!WriteExtents(tailExtents_, Spool, Sink)) {
      return false;
    }
    for (const TTailEntry& entry : tail_) {
      Sink(std::string_view(entry.Xml));
    }
    return true;
  }

 private:
  struct TTailEntry {
    std::string Xml;   // with the line feed before it
    std::size_t Size;  // the entry's bytes and that line feed
  };

  static void AppendEntry(std::string& Xml, std::string_view Bytes, bool First) {
    if (!First) {
      Xml += '\n';
    }
    AppendXmlText(Xml, Bytes);
  }

  // Where the start and the end of the text meet; the end's first entry begins with its line feed.
  std::string LeftOutNote() const {
    return "\n[... " + std::to_string(leftOutBytes_) + " bytes (" +
           std::to_string(leftOutEntries_) +
           " lines) left out here; --output-dir keeps every reply line whole ...]";
  }

  void MoveHeadToSpool(TSpool& Spool) {
    if (buffer_.empty()) {
      return;
    }
    if (const std::optional<TExtent> extent = Spool.Append(buffer_)) {
      AddExtent(extents_, *extent);
    }
    // The memory goes too, not only the text: a finished case keeps no buffer.
    std::string().swap(buffer_);
  }

  template <typename TSink>
  static bool WriteExtents(const std::vector<TExtent>& Extents, TSpool& Spool, TSink& Sink) {
    for (const TExtent& extent : Extents) {
      if (!Spool.Read(extent, Sink)) {
        return false;
      }
    }
    return true;
  }

  // One host flooding on its own fills the spool in one stretch: that is one extent, not many.
  static void AddExtent(std::vector<TExtent>& Extents, const TExtent& Extent) {
    if (!Extents.empty() && Extents.back().Offset + Extents.back().Size == Extent.Offset) {
      Extents.back().Size += Extent.Size;
    } else {
      Extents.push_back(Extent);
    }
  }

  std::vector<TExtent> extents_;  // the start, spooled
  std::string buffer_;            // the start, not yet spooled
  std::size_t headSize_ = 0;
  std::vector<TExtent> tailExtents_;  // the end, spooled once its case was over
  std::deque<TTailEntry> tail_;       // the end, while entries come
  std::size_t tailSize_ = 0;
  std::uint64_t leftOutBytes_ = 0;
  std::uint64_t leftOutEntries_ = 0;
  std::size_t entries_ = 0;
};

// A case's <failure> or <error>: the first message and its type, and the text of all.
struct TOutcome {
  std::optional<std::string> FirstMessage;
  std::string Type;
  TSpooledText Text;

  void Add(const std::string& Message, const std::string& OfType, TSpool& Spool) {
    if (!FirstMessage) {
      FirstMessage = Message;
      Type = OfType;
    }
    Text.AddEntry(Message, Spool);
  }
};

struct TCase {
  std::string Name;
  bool Skipped = false;
  std::optional<std::uint32_t> Start;
  std::optional<std::uint32_t> End;
  TOutcome Error;
  TOutcome Failure;
  TSpooledText Output;

  void MoveToSpool(TSpool& Spool) {
    Error.Text.MoveToSpool(Spool);
    Failure.Text.MoveToSpool(Spool);
    Output.MoveToSpool(Spool);
  }
};

struct TSuite {
  std::string Name;
  std::string HostName;
  std::string Timestamp;
  std::optional<std::uint32_t> Start;
  std::optional<std::uint32_t> End;
  std::vector<TCase> Cases;    // "connect" first when there is one, then the pieces or steps
  std::vector<TCase> Skipped;  // the steps after a failed one
  std::vector<TCase> Expectations;
  std::vector<std::pair<std::string, std::string>> Properties;  // in the order first set
  std::unordered_set<std::string> UsedNames;
  std::unordered_map<std::string, unsigned> LastRepeat;

  // GitLab keeps only the first of cases that share a name: a repeat is numbered.
  std::string UniqueCaseName(const std::string& Wanted) {
    std::string name = Wanted;
    unsigned& repeat = LastRepeat[Wanted];
    while (!UsedNames.insert(name).second) {
      repeat = repeat == 0 ? 2 : repeat + 1;
      name = Wanted + " (" + std::to_string(repeat) + ")";
    }
    return name;
  }

  TCase& NewCase(std::vector<TCase>& List, const std::string& Wanted) {
    TCase& added = List.emplace_back();
    added.Name = UniqueCaseName(Wanted);
    return added;
  }

  // The case that lines, failures and errors belong to now: the latest piece's, or before any
  // piece the connect's.
  TCase& Current() {
    if (Cases.empty()) {
      NewCase(Cases, kConnectCase).Start = Start;
    }
    return Cases.back();
  }
};

}  // namespace

struct TJUnitReport::TImpl {
  TSpool Spool;
  std::vector<TSuite> Suites;
  std::uint32_t LatestTick = 0;

  TSuite* At(std::size_t Suite) { return Suite < Suites.size() ? &Suites[Suite] : nullptr; }

  void Seen(std::uint32_t Tick) { LatestTick = Tick; }

  void EndCase(TCase& Case, std::uint32_t Tick) {
    if (!Case.End) {
      Case.End = Tick;
    }
    Case.MoveToSpool(Spool);
  }

  // A case of its own begins (a piece, a step): the case before ends here.
  void StartCase(std::size_t Suite, const std::string& Name, std::uint32_t Tick) {
    Seen(Tick);
    TSuite* suite = At(Suite);
    if (suite == nullptr) {
      return;
    }
    if (!suite->Cases.empty()) {
      EndCase(suite->Cases.back(), Tick);
    }
    suite->NewCase(suite->Cases, Name).Start = Tick;
  }
};

namespace {

// The report's text on its way to the file, in large writes. The first failure stops it.
class TReportText {
 public:
  explicit TReportText(TReplacingFile& File) : file_(File) {}

  void Add(std::string_view Text) {
    buffer_ += Text;
    if (buffer_.size() >= kChunkBytes) {
      Flush();
    }
  }

  bool Flush() {
    if (ok_ && !buffer_.empty()) {
      ok_ = file_.Write(buffer_);
    }
    buffer_.clear();
    return ok_;
  }

 private:
  TReplacingFile& file_;
  std::string buffer_;
  bool ok_ = true;
};

struct TTotals {
  std::size_t Tests = 0;
  std::size_t Failures = 0;
  std::size_t Errors = 0;
  std::size_t Skipped = 0;
  std::uint64_t Ms = 0;

  void Add(const TTotals& Other) {
    Tests += Other.Tests;
    Failures += Other.Failures;
    Errors += Other.Errors;
    Skipped += Other.Skipped;
    Ms += Other.Ms;
  }
};

std::string Attribute(const char* Name, std::string_view Bytes) {
  return std::string(" ") + Name + "=\"" + XmlText(Bytes) + "\"";
}

std::string Attribute(const char* Name, std::uint64_t Number) {
  return std::string(" ") + Name + "=\"" + std::to_string(Number) + "\"";
}

// Renders the report from what was reported; changes nothing, so a report can be written twice.
class TReportWriter {
 public:
  TReportWriter(const std::vector<TSuite>& Suites, TSpool& Spool, std::uint32_t LatestTick)
      : suites_(Suites), spool_(Spool), latestTick_(LatestTick) {}

  bool WriteTo(TReportText& Text) {
    TTotals totals;
    for (const TSuite& suite : suites_) {
      totals.Add(Totals(suite));
    }
    Text.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" +
             Attribute("name", kReportName) + Attribute("tests", totals.Tests) +
             Attribute("failures", totals.Failures) + Attribute("errors", totals.Errors) +
             " time=\"" + Seconds(totals.Ms) + "\">\n");
    const std::string now = LocalTimeStamp();
    for (const TSuite& suite : suites_) {
      if (!WriteSuite(suite, now, Text)) {
        return false;
      }
    }
    Text.Add("</testsuites>\n");
    return true;
  }

 private:
  std::uint32_t SuiteMs(const TSuite& Suite) const {
    return Suite.Start ? Suite.End.value_or(latestTick_) - *Suite.Start : 0;
  }

  std::uint32_t CaseMs(const TSuite& Suite, const TCase& Case) const {
    if (!Case.Start) {
      return 0;
    }
    return Case.End.value_or(Suite.End.value_or(latestTick_)) - *Case.Start;
  }

  TTotals Totals(const TSuite& Suite) const {
    TTotals totals;
    totals.Ms = SuiteMs(Suite);
    for (const std::vector<TCase>* list : {&Suite.Cases, &Suite.Skipped, &Suite.Expectations}) {
      for (const TCase& testCase : *list) {
        ++totals.Tests;
        totals.Failures += testCase.Failure.FirstMessage ? 1 : 0;
        totals.Errors += testCase.Error.FirstMessage ? 1 : 0;
        totals.Skipped += testCase.Skipped ? 1 : 0;
      }
    }
    return totals;
  }

  bool WriteSuite(const TSuite& Suite, const std::string& Now, TReportText& Text) {
    const TTotals totals = Totals(Suite);
    const std::string& timestamp = Suite.Start ? Suite.Timestamp : Now;
    Text.Add("  <testsuite" + Attribute("name", Suite.Name) +
             Attribute("hostname", Suite.HostName) +
             Attribute("timestamp", timestamp.substr(0, kTimestampLength)) +
             Attribute("tests", totals.Tests) + Attribute("failures", totals.Failures) +
             Attribute("errors", totals.Errors) + Attribute("skipped", totals.Skipped) +
             " time=\"" + Seconds(totals.Ms) + "\">\n");
    WriteProperties(Suite, Text);
    for (const std::vector<TCase>* list : {&Suite.Cases, &Suite.Skipped, &Suite.Expectations}) {
      for (const TCase& testCase : *list) {
        if (!WriteCase(Suite, testCase, Text)) {
          return false;
        }
      }
    }
    Text.Add("  </testsuite>\n");
    return true;
  }

  // The schema's place for them: before the suite's cases.
  static void WriteProperties(const TSuite& Suite, TReportText& Text) {
    if (Suite.Properties.empty()) {
      return;
    }
    Text.Add("    <properties>\n");
    for (const auto& [name, value] : Suite.Properties) {
      Text.Add("      <property" + Attribute("name", name) + Attribute("value", value) + "/>\n");
    }
    Text.Add("    </properties>\n");
  }

  bool WriteCase(const TSuite& Suite, const TCase& Case, TReportText& Text) {
    Text.Add("    <testcase" + Attribute("name", Case.Name) + Attribute("classname", Suite.Name) +
             " time=\"" + Seconds(CaseMs(Suite, Case)) + "\"");
    if (!Case.Error.FirstMessage && !Case.Failure.FirstMessage && Case.Output.Empty() &&
        !Case.Skipped) {
      Text.Add("/>\n");
      return true;
    }
    Text.Add(">\n");
    if (Case.Skipped) {
      Text.Add("      <skipped/>\n");
    }
    const bool written = WriteOutcome("error", Case.Error, Text) &&
                         WriteOutcome("failure", Case.Failure, Text) &&
                         WriteElement("system-out", "", Case.Output, Text);
    Text.Add("    </testcase>\n");
    return written;
  }

  bool WriteOutcome(const char* Element, const TOutcome& Outcome, TReportText& Text) {
    if (!Outcome.FirstMessage) {
      return true;
    }
    return WriteElement(
        Element, Attribute("message", *Outcome.FirstMessage) + Attribute("type", Outcome.Type),
        Outcome.Text, Text);
  }

  bool WriteElement(const char* Element, const std::string& Attributes, const TSpooledText& Content,
                    TReportText& Text) {
    if (Content.Empty()) {
      return true;
    }
    Text.Add(std::string("      <") + Element + Attributes + ">");
    const bool read = Content.WriteTo(spool_, [&](std::string_view Chunk) { Text.Add(Chunk); });
    Text.Add(std::string("</") + Element + ">\n");
    return read;
  }

  const std::vector<TSuite>& suites_;
  TSpool& spool_;
  std::uint32_t latestTick_;
};

}  // namespace

TJUnitReport::TJUnitReport() : impl_(std::make_unique<TImpl>()) {}

TJUnitReport::~TJUnitReport() = default;

std::size_t TJUnitReport::AddSuite(const std::string& Name, const std::string& HostName) {
  TSuite& suite = impl_->Suites.emplace_back();
  suite.Name = Name;
  suite.HostName = HostName;
  return impl_->Suites.size() - 1;
}

void TJUnitReport::SuiteStarted(std::size_t Suite, const std::string& Timestamp,
                                std::uint32_t Tick) {
  impl_->Seen(Tick);
  if (TSuite* suite = impl_->At(Suite)) {
    suite->Timestamp = Timestamp;
    suite->Start = Tick;
  }
}

void TJUnitReport::PieceSent(std::size_t Suite, const std::string& Shown, std::uint32_t Tick) {
  impl_->StartCase(Suite, Shown, Tick);
}

void TJUnitReport::StepStarted(std::size_t Suite, const std::string& Name, std::uint32_t Tick) {
  impl_->StartCase(Suite, Name, Tick);
}

void TJUnitReport::StepEnded(std::size_t Suite, std::uint32_t Tick) {
  impl_->Seen(Tick);
  if (TSuite* suite = impl_->At(Suite); suite && !suite->Cases.empty()) {
    suite->Cases.back().End = Tick;
  }
}

void TJUnitReport::StepSkipped(std::size_t Suite, const std::string& Name) {
  TSuite* suite = impl_->At(Suite);
  if (suite == nullptr) {
    return;
  }
  TCase& skipped = suite->NewCase(suite->Skipped, Name);
  skipped.Skipped = true;
}

void TJUnitReport::Said(std::size_t Suite, std::string_view Text) {
  ReplyLine(Suite, Text);
}

void TJUnitReport::Property(std::size_t Suite, const std::string& Name, const std::string& Value) {
  TSuite* suite = impl_->At(Suite);
  if (suite == nullptr) {
    return;
  }
  auto& properties = suite->Properties;
  const auto same = std::find_if(properties.begin(), properties.end(),
                                 [&](const auto& Property) { return Property.first == Name; });
  if (same != properties.end()) {
    same->second = Value;
  } else {
    properties.emplace_back(Name, Value);
  }
}

void TJUnitReport::ReplyLine(std::size_t Suite, std::string_view Line) {
  if (TSuite* suite = impl_->At(Suite)) {
    suite->Current().Output.AddEntry(Line, impl_->Spool);
  }
}

void TJUnitReport::Failure(std::size_t Suite, const std::string& Message, const std::string& Type) {
  if (TSuite* suite = impl_->At(Suite)) {
    suite->Current().Failure.Add(Message, Type, impl_->Spool);
  }
}

void TJUnitReport::Error(std::size_t Suite, const std::string& Message) {
  if (TSuite* suite = impl_->At(Suite)) {
    suite->Current().Error.Add(Message, "error", impl_->Spool);
  }
}

void TJUnitReport::Expectation(std::size_t Suite, const std::string& Pattern,
                               const std::optional<std::string>& FailureMessage) {
  TSuite* suite = impl_->At(Suite);
  if (suite == nullptr) {
    return;
  }
  TCase& expectation = suite->NewCase(suite->Expectations, "expect '" + Pattern + "'");
  if (FailureMessage) {
    expectation.Failure.Add(*FailureMessage, "expectation", impl_->Spool);
  }
  expectation.MoveToSpool(impl_->Spool);
}

void TJUnitReport::SuiteEnded(std::size_t Suite, std::uint32_t Tick) {
  impl_->Seen(Tick);
  TSuite* suite = impl_->At(Suite);
  if (suite == nullptr) {
    return;
  }
  suite->End = Tick;
  if (!suite->Cases.empty()) {
    impl_->EndCase(suite->Cases.back(), Tick);
  }
}

bool TJUnitReport::Write(const std::string& Path) {
  error_.clear();
  // Text the spool lost would be missing from the report: no report rather than a wrong one.
  if (!impl_->Spool.ErrorText().empty()) {
    error_ = impl_->Spool.ErrorText();
    return false;
  }
  TReplacingFile file;
  if (!file.Open(Path)) {
    error_ = file.ErrorText();
    return false;
  }
  TReportText text(file);
  TReportWriter writer(impl_->Suites, impl_->Spool, impl_->LatestTick);
  const bool rendered = writer.WriteTo(text);
  if (!rendered) {
    error_ = impl_->Spool.ErrorText();
    return false;
  }
  if (!text.Flush() || !file.Commit()) {
    error_ = file.ErrorText();
    return false;
  }
  return true;
}
