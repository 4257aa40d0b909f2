// The list view on a real widget: its rows and their texts, colours, weight and tips as the view
// shows them, the columns and how the last one takes the rest of the width, scrolling a row into
// view, and the index errors.

#include "ComCtrls.h"

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Exception.h"
#include "support/ControlProbe.h"

namespace {

// A step list of three columns on a shown form.
class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(50, 50, 400, 200);
    list_ = new TListView(form_.get());
    list_->SetParent(form_.get());
    list_->SetBounds(10, 10, 380, 180);
    list_->AddColumn("Line", 40);
    list_->AddColumn("Sends", 100);
    list_->AddColumn("State", 60);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*form_)));
  }

  QTreeWidget* Tree() const { return WidgetOf<QTreeWidget>(*list_); }
  QTreeWidgetItem* Item(int Row) const { return Tree()->topLevelItem(Row); }
  std::string Cell(int Row, int Column) const { return Item(Row)->text(Column).toStdString(); }

  std::unique_ptr<TForm> form_;
  TListView* list_ = nullptr;
};

TEST_F(ListViewTest, RowsKeepTheirTextsAndTheViewShowsThemOnOneLine) {
  EXPECT_EQ(list_->AddItem({"4", "AT&F\r\n", "passed"}), 0);
  EXPECT_EQ(list_->AddItem({"7"}), 1);                       // the missing texts are empty
  EXPECT_EQ(list_->AddItem({"9", "ATZ", "", "beyond"}), 2);  // one too many: not kept
  EXPECT_EQ(list_->Count(), 3);
  EXPECT_EQ(Tree()->topLevelItemCount(), 3);

  EXPECT_EQ(list_->ItemText(0, 1), "AT&F\r\n");
  EXPECT_EQ(Cell(0, 1), "AT&F  ");
  EXPECT_EQ(list_->ItemText(1, 2), "");
  EXPECT_EQ(list_->ItemText(2, 2), "");
  EXPECT_EQ(Tree()->columnCount(), 3);

  list_->SetItemText(1, 2, "waiting\nfor OK (caf\xC3\xA9)");
  EXPECT_EQ(list_->ItemText(1, 2), "waiting\nfor OK (caf\xC3\xA9)");
  EXPECT_EQ(Cell(1, 2), "waiting for OK (caf\xC3\xA9)");

  // Clear takes the rows and leaves the columns.
  list_->Clear();
  EXPECT_EQ(list_->Count(), 0);
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(list_->ColumnCount(), 3);
  EXPECT_EQ(Tree()->headerItem()->text(1).toStdString(), "Sends");
  EXPECT_EQ(list_->AddItem({"1"}), 0);
}

TEST_F(ListViewTest, ARowsColoursWeightAndTipReachEveryCellAndDefaultTakesThemOff) {
  list_->AddItem({"4", "AT", "passed"});
  list_->AddItem({"5", "ATI", "waiting"});
  EXPECT_EQ(list_->ItemColor(1), clDefault);
  EXPECT_EQ(list_->ItemHint(1), "");

  list_->SetItemColor(1, clYellow);
  list_->SetItemFontColor(1, clMaroon);
  list_->SetItemBold(1, true);
  list_->SetItemHint(1, "no OK within 5 s");
  // A column added later shows the row as it is too.
  list_->AddColumn("Message", 100);
  EXPECT_EQ(list_->ItemColor(1), clYellow);
  EXPECT_EQ(list_->ItemHint(1), "no OK within 5 s");
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(Item(1)->background(column).color(), QColor(255, 255, 0)) << column;
    EXPECT_EQ(Item(1)->foreground(column).color(), QColor(128, 0, 0)) << column;
    EXPECT_TRUE(Item(1)->font(column).bold()) << column;
    EXPECT_EQ(Item(1)->toolTip(column).toStdString(), "no OK within 5 s") << column;
    // The other row is untouched.
    EXPECT_EQ(Item(0)->background(column).style(), Qt::NoBrush) << column;
    EXPECT_FALSE(Item(0)->font(column).bold()) << column;
  }
  // The background is painted: the middle of the row's first cell shows it.
  const QRect cell = Tree()->visualItemRect(Item(1));
  const QImage view = Tree()->viewport()->grab().toImage();
  EXPECT_EQ(view.pixelColor(cell.left() + 30, cell.center().y()), QColor(255, 255, 0));

  list_->SetItemColor(1, clDefault);
  list_->SetItemFontColor(1, clDefault);
  list_->SetItemBold(1, false);
  list_->SetItemHint(1, "");
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(Item(1)->background(column).style(), Qt::NoBrush) << column;
    EXPECT_EQ(Item(1)->foreground(column).style(), Qt::NoBrush) << column;
    EXPECT_FALSE(Item(1)->font(column).bold()) << column;
    EXPECT_TRUE(Item(1)->toolTip(column).isEmpty()) << column;
  }
}

TEST_F(ListViewTest, TheLastColumnTakesTheRestOfTheWidth) {
  QHeaderView* header = Tree()->header();
  EXPECT_EQ(header->sectionSize(0), 40);
  EXPECT_EQ(header->sectionSize(1), 100);
  EXPECT_EQ(header->sectionSize(2), Tree()->viewport()->width() - 140);
  EXPECT_GT(header->sectionSize(2), 60);
}

TEST_F(ListViewTest, MakeVisibleScrollsTheRowIntoView) {
  for (int i = 0; i < 100; ++i) {
    list_->AddItem({std::to_string(i)});
  }
  const QRect viewport = Tree()->viewport()->rect();
  ASSERT_FALSE(viewport.contains(Tree()->visualItemRect(Item(80))));
  list_->MakeVisible(80);
  EXPECT_TRUE(viewport.contains(Tree()->visualItemRect(Item(80))));
  list_->MakeVisible(0);
  EXPECT_EQ(Tree()->verticalScrollBar()->value(), 0);
}

TEST_F(ListViewTest, RowsAndColumnsOutsideTheListRaise) {
  EXPECT_THROW(list_->ItemText(0, 0), Exception);  // an empty list has no row 0
  list_->AddItem({"4", "AT", "passed"});
  list_->AddItem({"5", "ATI", "waiting"});
  const std::vector<std::pair<const char*, std::function<void()>>> outside = {
      {"ItemText row -1", [&] { list_->ItemText(-1, 0); }},
      {"ItemText row Count", [&] { list_->ItemText(2, 0); }},
      {"ItemText column -1", [&] { list_->ItemText(0, -1); }},
      {"ItemText column ColumnCount", [&] { list_->ItemText(0, 3); }},
      {"SetItemText row", [&] { list_->SetItemText(2, 0, "x"); }},
      {"SetItemText column", [&] { list_->SetItemText(0, 3, "x"); }},
      {"ItemColor", [&] { list_->ItemColor(-1); }},
      {"SetItemColor", [&] { list_->SetItemColor(2, clRed); }},
      {"SetItemFontColor", [&] { list_->SetItemFontColor(2, clRed); }},
      {"SetItemBold", [&] { list_->SetItemBold(-1, true); }},
      {"ItemHint", [&] { list_->ItemHint(2); }},
      {"SetItemHint", [&] { list_->SetItemHint(2, "x"); }},
      {"MakeVisible", [&] { list_->MakeVisible(2); }},
  };
  for (const auto& [name, call] : outside) {
    EXPECT_THROW(call(), Exception) << name;
  }
  // Nothing changed on the way.
  EXPECT_EQ(list_->Count(), 2);
  EXPECT_EQ(list_->ItemText(1, 2), "waiting");
  try {
    list_->ItemText(2, 0);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "List row 2 out of range");
  }
}

}  // namespace
