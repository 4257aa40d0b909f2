// The main() of every GoogleTest binary: the Qt application object must exist before any test
// creates sockets, notifiers or widgets.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
