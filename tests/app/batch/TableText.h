#pragma once
// What standard error shows at the end of a run of many hosts, read back: each row's RESULT cell
// by host, and the lines after the table's header.

#include <map>
#include <string>
#include <vector>

// The text's lines, without their line feeds.
inline std::vector<std::string> TextLines(const std::string& Text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < Text.size();) {
    std::size_t end = Text.find('\n', start);
    end = end == std::string::npos ? Text.size() : end;
    lines.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lines from the table's header on (the rows, the totals and what follows them).
inline std::vector<std::string> TableLines(const std::string& Err) {
  const std::vector<std::string> lines = TextLines(Err);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("HOST ", 0) == 0 && lines[i].find("RESULT") != std::string::npos) {
      return {lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end()};
    }
  }
  return {};
}

// Each host's RESULT cell: what follows the host text, SENT and REPLIES on its row. Hosts: the
// host texts as given (each listed once).
inline std::map<std::string, std::string> ResultCells(const std::string& Err,
                                                      const std::vector<std::string>& Hosts) {
  std::map<std::string, std::string> cells;
  for (const std::string& line : TableLines(Err)) {
    for (const std::string& host : Hosts) {
      if (line.rfind(host + " ", 0) != 0) {
        continue;
      }
      // HOST, blanks, SENT, blanks, REPLIES, two blanks, RESULT.
      std::size_t at = line.find_first_not_of(' ', host.size());
      for (int column = 0; column < 2 && at != std::string::npos; ++column) {
        at = line.find(' ', at);
        at = at == std::string::npos ? at : line.find_first_not_of(' ', at);
      }
      cells[host] = at == std::string::npos ? "" : line.substr(at);
    }
  }
  return cells;
}
