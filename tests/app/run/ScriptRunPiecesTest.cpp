// A run handed the command file's pieces (read once before, as batch mode does) sends exactly what
// a run that reads the file itself sends, and never looks at the file again.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptRun.h"
#include "support/TestFiles.h"

namespace {

// A connected session that records each piece sent, with pieces handed over or not.
class TRecordingTarget : public TScriptRun::TTarget {
 public:
  std::string path;
  const TScriptRun::TPieces* pieces = nullptr;
  std::vector<std::string> sent;
  std::uint32_t now = 0;

  void Connect() override {}
  bool IsConnected() const override { return true; }
  std::string CommandFilePath() const override { return path; }
  const TScriptRun::TPieces* CommandPieces() const override { return pieces; }
  void Send(const std::string& Piece) override { sent.push_back(Piece); }
  bool StopRequested() const override { return false; }
  bool PromptSeen() const override { return false; }
  void PromptMissed(const std::string&) override {}
  std::uint32_t Now() const override { return now; }
};

// Plays the run to its end, the clock jumping from one wait to the next.
std::vector<std::string> Played(TRecordingTarget& Target) {
  TScriptRun run(Target, {});
  run.Start();
  while (!run.Advance()) {
    Target.now += run.RemainingWait();
  }
  EXPECT_EQ(run.Outcome(), TScriptRun::TOutcome::kPlayed);
  return Target.sent;
}

class ScriptRunPiecesTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ScriptRunPiecesTest, SendTheSameAsTheFile) {
  QTemporaryDir folder;
  TRecordingTarget fromFile;
  fromFile.path = WriteTestFile(folder, "commands.txt", GetParam());
  TScriptRun::TPieces pieces;
  std::string error;
  ASSERT_TRUE(TScriptRun::ReadPieces(fromFile.path, pieces, error)) << error;
  TRecordingTarget fromPieces;
  fromPieces.pieces = &pieces;
  EXPECT_EQ(Played(fromPieces), Played(fromFile));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptRunPiecesTest,
                         ::testing::Values("AT\r\nATI3\r\n", "AT\nATZ", "", "\r\n\r\n", "A\rB\rC",
                                           "AT\nAT\x1aZ\nATH\n", std::string("A\0B\r\n", 5),
                                           "\xff\xfe\x01\t\n",
                                           std::string(1023, 'x') + "\n" + std::string(1024, 'y') +
                                               "\r\n" + std::string(2046, 'z') + "\r\r\n"));

// The pieces are what is played, whatever happens to the file meanwhile.
TEST(ScriptRunPieces, TheFileIsNotReadAgain) {
  QTemporaryDir folder;
  const std::string path = WriteTestFile(folder, "commands.txt", "ATZ\n");
  TScriptRun::TPieces pieces;
  std::string error;
  ASSERT_TRUE(TScriptRun::ReadPieces(path, pieces, error));
  WriteTestFile(folder, "commands.txt", "ATH\n");
  TRecordingTarget target;
  target.path = path;
  target.pieces = &pieces;
  EXPECT_EQ(Played(target), std::vector<std::string>{"ATZ\n"});
}

TEST(ScriptRunPieces, AFileThatCannotBeReadSaysWhy) {
  QTemporaryDir folder;
  TScriptRun::TPieces pieces;
  std::string error;
  EXPECT_FALSE(TScriptRun::ReadPieces(folder.path().toStdString(), pieces, error));
  EXPECT_EQ(error, "Is a directory");
}

}  // namespace
