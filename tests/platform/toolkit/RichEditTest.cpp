// The log control on a real widget: its lines change at once and exactly, the view catches up
// once a frame (incrementally, or rebuilt), it follows the newest line unless the operator has
// scrolled up, and the operator's edits stay in view until they scroll out.

#include "ComCtrls.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Exception.h"
#include "support/ControlProbe.h"
#include "support/EventLoopWait.h"

namespace {

// The log as the window has it: 409 x 161, both scroll bars, on a shown form.
class RichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(50, 50, 426, 265);
    log_ = new TRichEdit(form_.get());
    log_->SetParent(form_.get());
    log_->SetBounds(8, 96, 409, 161);
    log_->SetScrollBars(ssBoth);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*form_)));
  }

  // What the view should show for the model: every line followed by a line end, and whatever the
  // view would take as a line end (CR, LF, paragraph separator, frame marks) inside a line shown as
  // a blank.
  std::string ModelView() const {
    std::string text;
    for (std::int32_t i = 0; i < log_->Lines().Count(); ++i) {
      std::string line = log_->Lines().Strings(i);
      for (const std::string lineEnd :
           {"\r", "\n", "\xE2\x80\xA9", "\xEF\xB7\x90", "\xEF\xB7\x91"}) {
        for (std::size_t at = line.find(lineEnd); at != std::string::npos;
             at = line.find(lineEnd)) {
          line.replace(at, lineEnd.size(), " ");
        }
      }
      text += line + "\n";
    }
    return text;
  }
  QPlainTextEdit* View() const { return WidgetOf<QPlainTextEdit>(*log_); }
  std::string ViewText() const { return View()->toPlainText().toStdString(); }
  QScrollBar& Bar() const { return *View()->verticalScrollBar(); }
  std::string TopLineInView() const {
    return View()->cursorForPosition(QPoint(4, 4)).block().text().toStdString();
  }
  void AddNumbered(int From, int Count) {
    for (int i = From; i < From + Count; ++i) {
      log_->Lines().Add("line " + std::to_string(i));
    }
  }
  // The reply log's own rule: more than 1024 lines, delete the first before appending.
  void AddKeeping(std::int32_t Keep, int From, int Count) {
    for (int i = From; i < From + Count; ++i) {
      if (log_->Lines().Count() > Keep) {
        log_->Lines().Delete(0);
      }
      log_->Lines().Add("line " + std::to_string(i));
    }
  }

  // The same rule for a whole block of lines in one call.
  static std::vector<std::string> Numbered(int From, int Count) {
    std::vector<std::string> lines;
    for (int i = From; i < From + Count; ++i) {
      lines.push_back("line " + std::to_string(i));
    }
    return lines;
  }
  void AddBlockKeeping(std::int32_t Keep, int From, int Count) {
    log_->Lines().AddKeepingLast(Numbered(From, Count), Keep + 1);
  }

  std::unique_ptr<TForm> form_;
  TRichEdit* log_ = nullptr;
};

TEST_F(RichEditTest, LinesChangeAtOnceAndExactly) {
  TRichEditStrings& lines = log_->Lines();
  EXPECT_EQ(lines.Add("first"), 0);
  EXPECT_EQ(lines.Add(""), 1);  // an empty line is a line
  EXPECT_EQ(lines.Add("third"), 2);
  EXPECT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines.Text(), "first\r\n\r\nthird\r\n");

  lines.Delete(0);
  EXPECT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.Strings(0), "");
  EXPECT_EQ(lines.Strings(1), "third");

  EXPECT_THROW(lines.Delete(2), Exception);
  EXPECT_THROW(lines.Strings(-1), Exception);
  EXPECT_EQ(lines.Count(), 2);

  // The view shows nothing until the next frame, then all of it.
  EXPECT_EQ(ViewText(), "");
  EXPECT_TRUE(WaitUntil([&] { return ViewText() == ModelView(); }));
  EXPECT_EQ(ViewText(), "\nthird\n");
}

// Each step changes the model and brings the view up to date; the view must then equal the model,
// whichever way the update went (trim and append, rebuild, nothing).
TEST_F(RichEditTest, ViewCatchesUpWithTheModel) {
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  int next = 0;
  const std::vector<Step> steps = {
      {"first lines", [&] { AddNumbered(next, 30), next += 30; }},
      {"trim the top and append", [&] { AddKeeping(24, next, 7), next += 7; }},
      {"lines that come and go between two updates", [&] { AddKeeping(24, next, 60), next += 60; }},
      {"more new lines than the log keeps", [&] { AddKeeping(5, next, 40), next += 40; }},
      {"a block that trims the top", [&] { AddBlockKeeping(24, next, 9), next += 9; }},
      {"a block longer than the log keeps", [&] { AddBlockKeeping(24, next, 70), next += 70; }},
      {"a block that rolls out lines not shown yet",
       [&] {
         AddKeeping(24, next, 30), next += 30;
         AddBlockKeeping(24, next, 20), next += 20;
       }},
      {"a block into a log that shrinks", [&] { AddBlockKeeping(5, next, 3), next += 3; }},
      {"a deletion inside the log", [&] { log_->Lines().Delete(2); }},
      {"added and deleted at the end",
       [&] {
         log_->Lines().Add("gone");
         log_->Lines().Delete(log_->Lines().Count() - 1);
       }},
      {"empty lines and line ends inside a line",
       [&] {
         log_->Lines().Add("");
         log_->Lines().Add("a\rb\nc");  // one line of the view
         log_->Lines().Add("");
       }},
      {"characters the view would take as line ends",
       [&] {
         // A paragraph separator and the two marks of a frame, in UTF-8.
         log_->Lines().Add(
             "a\xE2\x80\xA9"
             "b\xEF\xB7\x90"
             "c\xEF\xB7\x91"
             "d");
         log_->Lines().Add("\xE2\x80\xA9");
       }},
      {"everything deleted",
       [&] {
         while (log_->Lines().Count() > 0) {
           log_->Lines().Delete(0);
         }
       }},
      {"a new start", [&] { AddNumbered(next, 3), next += 3; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    log_->UpdateView();
    EXPECT_EQ(ViewText(), ModelView());
    EXPECT_EQ(View()->document()->blockCount(), log_->Lines().Count() + 1);
  }
}

// A block in one call ends exactly as its lines added one by one under the log's rule, whether the
// log is filling, full, or holds more than it keeps; in the view too, once it catches up.
// Lines given one at a time wait for the model in bursts, past the limits on what may wait, and
// between changes of every other kind: the lines must always read as the rule applied line by line.
TEST_F(RichEditTest, LinesAddedKeepingTheLastReadAsIfAddedOneByOne) {
  constexpr std::int32_t kKeep = 50;
  std::deque<std::string> expected;
  std::mt19937 random(11);
  const auto pick = [&](int Most) { return std::uniform_int_distribution<int>(0, Most)(random); };
  int next = 0;
  for (int step = 0; step < 60; ++step) {
    const int action = pick(9);
    if (action < 6) {
      // Short lines past the limit on waiting lines, or long ones past the limit on characters.
      // Given one at a time, or as a block of lines back to back.
      const bool longLines = action == 0;
      const bool asBlock = pick(1) == 1;
      const int count = longLines ? pick(300) : pick(action == 1 ? 9000 : 700);
      std::string blockText;
      std::vector<std::size_t> blockEnds;
      for (int i = 0; i < count; ++i, ++next) {
        const std::string line =
            std::to_string(next) + std::string(longLines ? 1500 : pick(3), 'x');
        if (asBlock) {
          blockText += line;
          blockEnds.push_back(blockText.size());
        } else {
          log_->Lines().AddKeepingLast(line, kKeep);
        }
        if (static_cast<std::int32_t>(expected.size()) >= kKeep) {
          expected.pop_front();
        }
        expected.push_back(line);
      }
      log_->Lines().AddKeepingLast(blockText, blockEnds, kKeep);
    } else if (action == 6 && !expected.empty()) {
      const auto at = static_cast<std::size_t>(pick(static_cast<int>(expected.size()) - 1));
      log_->Lines().Delete(static_cast<std::int32_t>(at));
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (action == 7) {
      log_->Lines().Add("added " + std::to_string(step));
      expected.push_back("added " + std::to_string(step));
    } else if (action == 8) {
      log_->UpdateView();
    }
    ASSERT_EQ(log_->Lines().Count(), static_cast<std::int32_t>(expected.size())) << "step " << step;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(log_->Lines().Strings(static_cast<std::int32_t>(i)), expected[i])
          << "step " << step;
    }
  }
  log_->UpdateView();
  EXPECT_EQ(ViewText(), ModelView());
}

TEST_F(RichEditTest, ABlockEndsAsItsLinesOneByOne) {
  struct Case {
    int before;
    int block;
    std::int32_t keep;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 1024},
                                         {0, 1, 1024},
                                         {3, 5, 1024},
                                         {1020, 10, 1024},
                                         {1025, 682, 1024},
                                         {0, 1500, 1024},
                                         {500, 3000, 1024},
                                         {40, 10, 24},
                                         {40, 100, 24}}) {
    SCOPED_TRACE("before " + std::to_string(c.before) + ", block " + std::to_string(c.block) +
                 ", keep " + std::to_string(c.keep));
    log_->Lines().Clear();
    AddNumbered(0, c.before);
    log_->UpdateView();
    TRichEdit oneByOne(form_.get());
    for (const std::string& line : Numbered(0, c.before)) {
      oneByOne.Lines().Add(line);
    }
    for (const std::string& line : Numbered(c.before, c.block)) {
      if (oneByOne.Lines().Count() > c.keep) {
        oneByOne.Lines().Delete(0);
      }
      oneByOne.Lines().Add(line);
    }

    AddBlockKeeping(c.keep, c.before, c.block);
    EXPECT_EQ(log_->Lines().Text(), oneByOne.Lines().Text());
    log_->UpdateView();
    EXPECT_EQ(ViewText(), ModelView());
  }
}

// A flood of long lines reaches the view in portions, frame by frame, and all of it in the end,
// after a rebuild as after an append; UpdateView takes everything at once.
TEST_F(RichEditTest, LongLinesReachTheViewInPortions) {
  const std::string longLine(4000, 'x');
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "appended" : "rebuilt");
    std::vector<std::string> block;
    for (int i = 0; i < 300; ++i) {
      block.push_back(std::to_string(round) + " " + std::to_string(i) + longLine);
    }
    log_->Lines().AddKeepingLast(block, 300);
    const QString first = QString::fromStdString(block.front().substr(0, 8));
    ASSERT_TRUE(
        WaitUntil([&] { return View()->document()->firstBlock().text().startsWith(first); }));
    EXPECT_LT(View()->document()->blockCount(), 301);
    EXPECT_TRUE(WaitUntil([&] { return ViewText() == ModelView(); }));
  }
  log_->Lines().Clear();
  log_->Lines().AddKeepingLast(std::vector<std::string>(300, longLine), 300);
  log_->UpdateView();
  EXPECT_EQ(ViewText(), ModelView());
}

TEST_F(RichEditTest, FollowsTheNewestLineUnlessTheOperatorScrolledUp) {
  AddNumbered(0, 200);
  log_->UpdateView();
  EXPECT_GT(Bar().maximum(), 0);
  EXPECT_EQ(Bar().value(), Bar().maximum());
  EXPECT_TRUE(View()->textCursor().atEnd());  // the insertion point after the last line

  // The operator scrolls up to read: the line at the top stays there while lines come and go.
  Bar().setValue(Bar().maximum() / 2);
  const std::string reading = TopLineInView();
  AddKeeping(199, 200, 20);
  log_->UpdateView();
  EXPECT_EQ(TopLineInView(), reading);
  EXPECT_LT(Bar().value(), Bar().maximum());

  // Back at the bottom, the log follows again.
  Bar().setValue(Bar().maximum());
  AddKeeping(199, 220, 20);
  log_->UpdateView();
  EXPECT_EQ(Bar().value(), Bar().maximum());
  EXPECT_EQ(View()->document()->lastBlock().previous().text().toStdString(), "line 239");
}

TEST_F(RichEditTest, OperatorEditsStayInViewUntilTheyScrollOut) {
  AddNumbered(0, 4);
  log_->UpdateView();

  // The operator types at the start of the second line and after the last line end.
  QTextCursor cursor(View()->document()->findBlockByNumber(1));
  View()->setTextCursor(cursor);
  log_->SetFocus();
  QTest::keyClicks(View(), "X");
  View()->moveCursor(QTextCursor::End);
  QTest::keyClicks(View(), "typed");
  EXPECT_EQ(ViewText(), "line 0\nXline 1\nline 2\nline 3\ntyped");

  // The model never saw the edits; the typed text becomes a line, and the top goes so that the view
  // holds as many lines as the model.
  AddKeeping(3, 4, 1);
  EXPECT_EQ(log_->Lines().Text(), "line 1\r\nline 2\r\nline 3\r\nline 4\r\n");
  log_->UpdateView();
  EXPECT_EQ(ViewText(), "line 2\nline 3\ntyped\nline 4\n");

  // An edit in the first line leaves with it.
  cursor = QTextCursor(View()->document()->firstBlock());
  cursor.insertText("Y");
  AddKeeping(3, 5, 1);
  log_->UpdateView();
  EXPECT_EQ(ViewText(), "line 3\ntyped\nline 4\nline 5\n");
}

}  // namespace
