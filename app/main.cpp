// Start-up: the application object, the test window, and the event loop until the window closes.

#include "Exception.h"
#include "Forms.h"
#include "Unit1.h"

int main() {
  TApplication application;
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const Exception& Error) {
    Application->ShowException(Error);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  return 0;
}
