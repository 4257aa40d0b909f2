// The main() of every GoogleTest binary: the Qt application object must exist before any test
// creates sockets, notifiers or widgets.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Test discovery runs the binary at build time, where no display is set: without a platform
  // chosen by the caller, use the offscreen one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
