#include "JUnitReport.h"

// Placeholder until the report is written.
struct TJUnitReport::TImpl {};
TJUnitReport::TJUnitReport() = default;
TJUnitReport::~TJUnitReport() = default;
std::size_t TJUnitReport::AddSuite(const std::string&, const std::string&) {
  return 0;
}
void TJUnitReport::SuiteStarted(std::size_t, const std::string&, std::uint32_t) {}
void TJUnitReport::PieceSent(std::size_t, const std::string&, std::uint32_t) {}
void TJUnitReport::ReplyLine(std::size_t, std::string_view) {}
void TJUnitReport::Failure(std::size_t, const std::string&) {}
void TJUnitReport::Error(std::size_t, const std::string&) {}
void TJUnitReport::Expectation(std::size_t, const std::string&, const std::optional<std::string>&) {
}
void TJUnitReport::SuiteEnded(std::size_t, std::uint32_t) {}
bool TJUnitReport::Write(const std::string&) {
  return true;
}
