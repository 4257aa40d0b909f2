#pragma once
// TReplyLines assembles the host's replies into log lines. Control bytes and everything outside
// printable ASCII become blanks; a carriage return completes the line; a line feed is ignored.
// Whatever follows the last carriage return waits for the next one, across blocks and sessions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lines one block completed: their characters back to back in Text, line I ending where
// Ends[I] says (the first starting at 0).
struct TReplyBlock {
  std::string Text;
  std::vector<std::size_t> Ends;

  std::size_t Count() const { return Ends.size(); }
  std::string_view Line(std::size_t Index) const {
    const std::size_t start = Index == 0 ? 0 : Ends[Index - 1];
    return std::string_view(Text).substr(start, Ends[Index] - start);
  }
};

class TReplyLines {
 public:
  // The longest line. Text with no carriage return in it is cut into lines of this many
  // characters, so a host that never ends a line still has its replies shown.
  static constexpr std::int32_t kMaxLineLength = 4095;

  // Takes the bytes of one block in order; Block then holds the lines the block completed, and
  // nothing else. A line of kMaxLineLength characters is completed when one more character
  // arrives for it.
  void Add(const char* Buffer, std::int32_t Len, TReplyBlock& Block);

  // The characters of the line being assembled.
  const std::string& Pending() const { return line_; }

  // Text as a reply line shows it, its line ends aside: carriage returns and line feeds dropped,
  // every other byte outside printable ASCII a blank. (What a line sent would look like coming
  // back.)
  static std::string Cleaned(std::string_view Text);

 private:
  std::string line_;
};
