#pragma once
// TJUnitReport: a batch run's result in the JUnit XML form that CI tools read (GitLab's
// artifacts:reports:junit, Jenkins' junit step): one <testsuite> per host, one <testcase> per
// piece sent (with a test script: per step), with the reply lines received during its wait as
// <system-out>, and one <testcase> per --expect pattern.
//
// The batch run reports to it as the run goes; Write puts the whole report in place at the end,
// through a temporary file renamed over the target, so a reader never sees half a report.
// Memory per host stays with the number of its test cases: reply text is not kept in memory
// beyond a bounded buffer.
//
// Times are the run's millisecond ticks (GetTickCount): a case lasts from its piece's send to the
// next piece's send (the last one to the suite's end); a step's case from the step's start to its
// end, all its tries included.
//
// What the report holds:
//
//   <testsuites name="telnet-test-utility" tests failures errors time>   totals of the suites
//     <testsuite name hostname timestamp tests failures errors skipped time>   one per host
//       <properties>                           the variables a test script captured, if any
//         <property name value/>               the latest value of each, masked as the run was
//       </properties>
//       <testcase name classname time>
//         <skipped/>                           a step after the one that failed
//         <error message type="error">all errors of the case</error>
//         <failure message type>all failures of the case</failure>
//         <system-out>the reply lines, one to a line</system-out>
//       </testcase>
//
// - With a test script a suite's cases are its steps, each named by its line and what it sent
//   ("line 12: AT+CSQ"), in place of the pieces: a step that %retry sends again stays one case
//   (the message of each try that failed joins its <system-out>), the lines %say writes join the
//   current case's <system-out>, a failed step's <failure> has the type of its failure (timeout,
//   fail or closed), and the steps the failure left unplayed follow it, each a <skipped/> case,
//   counted in the suite's skipped. A %sleep is a case only when it fails.
// - A suite's cases: "connect" first when lines came before the first piece, or a failure or an
//   error with no piece sent; then one per piece (or step, then the skipped steps); then one per
//   --expect pattern, named "expect 'PATTERN'" (its <failure> has type="expectation"; its time
//   is 0). The other failures have type="failure". A suite never started that has an error holds
//   just its "connect" case.
// - What the readers take (their documentation): GitLab reads a case's classname (shown as its
//   suite), name, time and the text of <failure>, <error> and <system-out>, and the suites' and
//   the root's time; it keeps only the first of cases with the same classname and name. Jenkins
//   reads the suite's name, timestamp and time, a case's classname, name, time, the message and
//   text of <error> (before <failure>, which it reads when there is no error), and <system-out>;
//   it keeps one <failure> per case. Hence: classname is the suite's name (the host text, unique
//   when a host is listed twice); a case name the suite has already used (a piece sent twice)
//   gets " (2)", " (3)", ... so that GitLab shows every case; a case's failures are one
//   <failure> whose text holds them all, one per line, its message and type the first's; the
//   messages are the elements' text as well as their message attribute.
// - A case with both is counted in the suite's failures and in its errors, as readers that
//   recount the elements do. The elements come in the order of Jenkins' schema: properties
//   before the cases; in a case skipped, error, failure, system-out.
// - timestamp is local time to the second with no zone (the schema's form); a suite never
//   started has the time of Write. time is seconds with three decimals; a suite still running at
//   Write (interrupted) ends at the latest tick the report was given.
// - The text is well-formed XML 1.0 in UTF-8 whatever bytes came in: & < > " ' are escaped; tab,
//   line feed and carriage return are written as character references so that they read back as
//   themselves (attribute values would turn them into spaces); bytes that are not valid UTF-8,
//   the other control characters and U+FFFE/U+FFFF, which XML 1.0 forbids, become U+FFFD.
// - Reply text and failure text go to an unnamed temporary file once a case holds more than a
//   small buffer of it, and so does a case's when the case is over; memory keeps their places.
// - One element's text (<system-out>, <failure>, <error>) is kept whole up to kKeptHeadBytes plus
//   kKeptTailBytes. Past that (a host that floods) the report keeps its first kKeptHeadBytes and
//   its last kKeptTailBytes, whole lines each, and a line between them says how many bytes and
//   lines were left out and that --output-dir keeps them all. So every text node stays far below
//   the 10 MB that libxml2 (and the CI tools built on it) reads without a "huge" option, while the
//   cases of an ordinary run, a few lines per piece, are always whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TJUnitReport {
 public:
  // What one element keeps of a text that is too long (see above), in bytes of the text itself.
  static constexpr std::size_t kKeptHeadBytes = 256 * 1024;
  static constexpr std::size_t kKeptTailBytes = 64 * 1024;

  TJUnitReport();
  ~TJUnitReport();
  TJUnitReport(const TJUnitReport&) = delete;
  TJUnitReport& operator=(const TJUnitReport&) = delete;

  // A host's suite, in the order of the host list; returns its index for the calls below. Name is
  // the suite's name (the host text, with its position when the host is listed twice); HostName
  // the host text. A call with an index no AddSuite returned does nothing.
  std::size_t AddSuite(const std::string& Name, const std::string& HostName);

  // The host's run started (its connect): Timestamp is the local time, ISO 8601 (LocalTimeStamp's
  // form: what follows the seconds is left out of the report).
  void SuiteStarted(std::size_t Suite, const std::string& Timestamp, std::uint32_t Tick);
  // A piece was sent (Shown: the piece as the transcript shows it); the case before ends here.
  void PieceSent(std::size_t Suite, const std::string& Shown, std::uint32_t Tick);
  // A test script's step began (Name: "line 12: AT+CSQ"), as PieceSent; and it ended: its case's
  // time ends here, and the reply lines go on joining it until the next step begins.
  void StepStarted(std::size_t Suite, const std::string& Name, std::uint32_t Tick);
  void StepEnded(std::size_t Suite, std::uint32_t Tick);
  // A step after the one that failed, which was never played: a skipped case of its own.
  void StepSkipped(std::size_t Suite, const std::string& Name);
  // A reply line completed: it belongs to the current case's output (before the first piece: to
  // the connect's).
  void ReplyLine(std::size_t Suite, std::string_view Line);
  // A line the run writes into the current case's output (a test script's %say).
  void Said(std::size_t Suite, std::string_view Text);
  // A variable the host's test script captured: the suite's property Name (a later value of the
  // same name replaces it).
  void Property(std::size_t Suite, const std::string& Name, const std::string& Value);
  // The current case failed (a --fail-on pattern matched, the prompt did not come in time, a step
  // failed: Type is then its failure's name). The first failure of a case is its <failure>, with
  // its type; later ones are added to its text.
  void Failure(std::size_t Suite, const std::string& Message, const std::string& Type = "failure");
  // The run ended in error during the current case: the piece being waited on, or a "connect" case
  // when no piece was sent (no session, closed before the first piece, interrupted). A later
  // error of the same case is added to its text. After SuiteEnded the current case is the last.
  void Error(std::size_t Suite, const std::string& Message);
  // A --expect pattern's own case: passed when FailureMessage holds nothing.
  void Expectation(std::size_t Suite, const std::string& Pattern,
                   const std::optional<std::string>& FailureMessage);
  // The host's run ended.
  void SuiteEnded(std::size_t Suite, std::uint32_t Tick);

  // Writes the report to Path, all that was reported so far; the report may go on and be written
  // again. False when it cannot be written, with the system's reason in ErrorText; the file at
  // Path is then as it was. Reply text that could not be set aside during the run (a full disk)
  // makes every Write fail: no report rather than one with text missing.
  bool Write(const std::string& Path);
  const std::string& ErrorText() const { return error_; }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::string error_;
};
