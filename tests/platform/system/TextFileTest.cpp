// Reading command files: carriage returns dropped, Ctrl-Z ends the text, pieces of a bounded size.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TextFile.h"
#include "support/TestFiles.h"

namespace {

struct TFileCase {
  const char* name;
  std::string content;
  std::vector<std::string> pieces;  // what successive reads of at most 1023 bytes give
};

class TextFileTest : public ::testing::TestWithParam<TFileCase> {};

TEST_P(TextFileTest, ReadsPieces) {
  const TFileCase& row = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = WriteTestFile(folder, "commands.txt", row.content);

  TTextFile file;
  ASSERT_TRUE(file.Open(path));
  std::vector<std::string> pieces;
  std::string piece;
  while (file.ReadLine(piece, 1023)) {
    pieces.push_back(piece);
  }
  EXPECT_EQ(pieces, row.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileTest,
    ::testing::Values(
        TFileCase{"CrLfLines", "AT\r\nATI3\r\n", {"AT\n", "ATI3\n"}},
        TFileCase{"LastLineWithoutLf", "AT\nATZ", {"AT\n", "ATZ"}}, TFileCase{"Empty", "", {}},
        TFileCase{"EmptyLine", "\n", {"\n"}}, TFileCase{"EveryCrDropped", "A\rB\n", {"AB\n"}},
        TFileCase{"CrOnlyEndingsRunOn", "one\rtwo\r", {"onetwo"}},
        TFileCase{"CtrlZEndsTheText", "AT\nAT\x1aZ\nmore\n", {"AT\n", "AT"}},
        TFileCase{"ZeroByteKept", std::string("A\0B\n", 4), {std::string("A\0B\n", 4)}},
        TFileCase{"LongLineInPieces",
                  std::string(2500, 'x') + "\n",
                  {std::string(1023, 'x'), std::string(1023, 'x'), std::string(454, 'x') + "\n"}},
        TFileCase{"CountedAfterCrsDropped",
                  std::string(1023, 'x') + "\r\r\n",
                  {std::string(1023, 'x'), "\n"}}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST(TextFileOpen, MissingOrEmptyPathFails) {
  TTextFile file;
  EXPECT_FALSE(file.Open(""));
  EXPECT_FALSE(file.Open("/no/such/dir/commands.txt"));
  std::string piece;
  EXPECT_FALSE(file.ReadLine(piece, 1023));
}

// A FIFO would block the opening thread until a writer came (the alarm ends the test then, instead
// of the suite's time limit), and /dev/zero would never end: neither is a command file.
TEST(TextFileOpen, OnlyARegularFileOpens) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string fifo = QDir(folder.path()).filePath("commands.fifo").toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  alarm(10);
  for (const std::string& path : {fifo, std::string("/dev/zero"), folder.path().toStdString()}) {
    TTextFile file;
    EXPECT_FALSE(file.Open(path)) << path;
    EXPECT_FALSE(file.IsOpen()) << path;
  }
  alarm(0);
}

}  // namespace
