#pragma once
// The file-open dialog: a component without a window of its own that shows the desktop's modal
// file dialog when asked.

#include <string>

#include "Component.h"

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner);

  // Shows the modal dialog and returns true when the operator confirms a file name, false when the
  // operator cancels or the dialog cannot be shown. The name need not be of an existing file. The
  // dialog opens in the folder of FileName with its name filled in (in the current folder and
  // empty when FileName is). Events for other windows keep being handled while it is open.
  bool Execute();

  // The full path of the confirmed file, as the file system spells it.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& Value) { fileName_ = Value; }

 private:
  std::string fileName_;
};
