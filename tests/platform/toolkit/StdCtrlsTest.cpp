// The label's alignment, its caption cut short with "…", its tip, and Return in a text field, on
// real widgets.

#include "StdCtrls.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ControlProbe.h"
#include "support/EventLoopWait.h"

namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

std::string Shown(const TLabel& Label) {
  return WidgetOf<QLabel>(Label)->text().toStdString();
}

// A status text along a shown window, stretching with it.
class LabelEllipsisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(50, 50, 140, 40);
    label_ = new TLabel(form_.get());
    label_->SetParent(form_.get());
    label_->SetAutoSize(false);
    label_->SetBounds(10, 10, 120, 20);
    label_->SetAnchors(akLeft | akTop | akRight);
    label_->SetEllipsis(true);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*form_)));
  }

  void ResizeWindow(int Width) {
    WidgetOf(*form_)->resize(Width, 40);
    ASSERT_TRUE(WaitUntil([&] { return form_->Width() == Width; }));
  }

  // The caption shown is its beginning and "…", and fits the label.
  void ExpectCutShort(const std::string& Caption) {
    const std::string shown = Shown(*label_);
    ASSERT_GT(shown.size(), kEllipsis.size());
    EXPECT_LT(shown.size(), Caption.size());
    EXPECT_EQ(shown.substr(shown.size() - kEllipsis.size()), kEllipsis) << shown;
    const std::string kept = shown.substr(0, shown.size() - kEllipsis.size());
    EXPECT_EQ(Caption.compare(0, kept.size(), kept), 0) << shown;
    QLabel* label = WidgetOf<QLabel>(*label_);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
  }

  std::unique_ptr<TForm> form_;
  TLabel* label_ = nullptr;
};

const std::string kLongStatus = "No session: 10.0.0.7:23 refused the connection (caf\xC3\xA9)";

TEST_F(LabelEllipsisTest, ALongCaptionShowsItsBeginningAndEllipsisWhileCaptionStaysWhole) {
  label_->SetCaption(kLongStatus);
  EXPECT_EQ(label_->Caption(), kLongStatus);
  EXPECT_EQ(label_->Width(), 120);  // it keeps its bounds
  ExpectCutShort(kLongStatus);

  // The window grows, and the label with it: the whole caption fits.
  ResizeWindow(700);
  EXPECT_EQ(Shown(*label_), kLongStatus);
  ResizeWindow(140);
  ExpectCutShort(kLongStatus);

  // A short caption shows whole, a long one cut again.
  label_->SetCaption("Ready");
  EXPECT_EQ(Shown(*label_), "Ready");
  label_->SetCaption(kLongStatus + " again");
  ExpectCutShort(kLongStatus + " again");
}

TEST_F(LabelEllipsisTest, OffOrWithAutoSizeTheCaptionShowsWhole) {
  label_->SetCaption(kLongStatus);
  label_->SetEllipsis(false);
  EXPECT_EQ(Shown(*label_), kLongStatus);
  label_->SetEllipsis(true);
  ExpectCutShort(kLongStatus);
  // A label that takes its caption's size grows to show it all.
  label_->SetAutoSize(true);
  EXPECT_EQ(Shown(*label_), kLongStatus);
  EXPECT_GT(label_->Width(), 120);
}

// Where the caption's ink lies in a 200 x 40 label: dark text on white.
QRect InkOf(const TLabel& Label) {
  const QImage image = WidgetOf(Label)->grab().toImage();
  QRect ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).lightness() < 128) {
        ink |= QRect(x, y, 1, 1);
      }
    }
  }
  return ink;
}

TEST(LabelAlignment, TheCaptionLiesAcrossAsAlignedAndCentredDownWithoutAutoSize) {
  TForm form(nullptr);
  form.SetBounds(50, 50, 220, 60);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetAutoSize(false);
  label->SetBounds(10, 10, 200, 40);
  label->SetColor(clWhite);
  label->SetFont(TFont{"", -14, true, DEFAULT_CHARSET, clBlack});
  label->SetCaption("PASS");
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));

  // The blank the caption leaves on either side of it.
  const auto gaps = [&] {
    const QRect ink = InkOf(*label);
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().y(), 20, 4);  // centred down the label
    return std::pair{ink.left(), 199 - ink.right()};
  };
  label->SetAlignment(taLeftJustify);
  EXPECT_LT(gaps().first, 5);
  label->SetAlignment(taRightJustify);
  EXPECT_EQ(label->Alignment(), taRightJustify);
  EXPECT_LT(gaps().second, 5);
  label->SetAlignment(taCenter);
  const auto [left, right] = gaps();
  EXPECT_NEAR(left, right, 4);
  EXPECT_GT(left, 50);
}

TEST(LabelHint, ShowsWhileTheMouseRestsOnTheLabel) {
  TForm form(nullptr);
  form.SetBounds(50, 50, 200, 60);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetCaption("FAIL");
  label->SetHint("step 3 (line 7): no OK within 5 s");
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), WidgetOf(*label)->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(WidgetOf(*label), &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), "step 3 (line 7): no OK within 5 s");
  QToolTip::hideText();
  EXPECT_EQ(label->Hint(), "step 3 (line 7): no OK within 5 s");
}

TEST(EditReturn, ReturnAndEnterRaiseOnReturnPressedAndOtherKeysType) {
  TForm form(nullptr);
  form.SetBounds(50, 50, 200, 60);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 10, 150, 21);
  std::vector<TComponent*> senders;
  int changes = 0;
  edit->OnReturnPressed = [&](TComponent* Sender) { senders.push_back(Sender); };
  edit->OnChange = [&](TComponent*) { ++changes; };
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));
  ASSERT_TRUE(edit->Focused());

  QTest::keyClicks(WidgetOf(*edit), "10.0.0.7");
  EXPECT_TRUE(senders.empty());
  QTest::keyClick(WidgetOf(*edit), Qt::Key_Return);
  QTest::keyClick(WidgetOf(*edit), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(senders, (std::vector<TComponent*>{edit, edit}));
  // Return types nothing into the field.
  EXPECT_EQ(edit->Text(), "10.0.0.7");
  EXPECT_EQ(changes, 8);
}

}  // namespace
