#pragma once
// TJUnitReport: a batch run's result in the JUnit XML form that CI tools read (GitLab's
// artifacts:reports:junit, Jenkins' junit step): one <testsuite> per host, one <testcase> per
// piece sent, with the reply lines received during its wait as <system-out>, and one <testcase>
// per --expect pattern.
//
// The batch run reports to it as the run goes; Write puts the whole report in place at the end,
// through a temporary file renamed over the target, so a reader never sees half a report.
// Memory per host stays with the number of its test cases: reply text is not kept in memory
// beyond a bounded buffer.
//
// Times are the run's millisecond ticks (GetTickCount): a case lasts from its piece's send to the
// next piece's send (the last one to the suite's end).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TJUnitReport {
 public:
  TJUnitReport();
  ~TJUnitReport();
  TJUnitReport(const TJUnitReport&) = delete;
  TJUnitReport& operator=(const TJUnitReport&) = delete;

  // A host's suite, in the order of the host list; returns its index for the calls below. Name is
  // the suite's name (the host text, with its position when the host is listed twice); HostName
  // the host text.
  std::size_t AddSuite(const std::string& Name, const std::string& HostName);

  // The host's run started (its connect): Timestamp is the local time, ISO 8601.
  void SuiteStarted(std::size_t Suite, const std::string& Timestamp, std::uint32_t Tick);
  // A piece was sent (Shown: the piece as the transcript shows it); the case before ends here.
  void PieceSent(std::size_t Suite, const std::string& Shown, std::uint32_t Tick);
  // A reply line completed: it belongs to the current case's output (before the first piece: to
  // the connect's).
  void ReplyLine(std::size_t Suite, std::string_view Line);
  // The current case failed (a --fail-on pattern matched, the prompt did not come in time). The
  // first failure of a case is its <failure>; later ones are added to its text.
  void Failure(std::size_t Suite, const std::string& Message);
  // The run ended in error during the current case: the piece being waited on, or a "connect" case
  // when no piece was sent (no session, closed before the first piece, interrupted).
  void Error(std::size_t Suite, const std::string& Message);
  // A --expect pattern's own case: passed when FailureMessage is empty.
  void Expectation(std::size_t Suite, const std::string& Pattern,
                   const std::optional<std::string>& FailureMessage);
  // The host's run ended.
  void SuiteEnded(std::size_t Suite, std::uint32_t Tick);

  // Writes the report to Path. False when it cannot be written, with the reason in ErrorText; the
  // file at Path is then as it was.
  bool Write(const std::string& Path);
  const std::string& ErrorText() const { return error_; }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::string error_;
};
