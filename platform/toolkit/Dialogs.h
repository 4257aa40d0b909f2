#pragma once
// The file dialogs: components without a window of their own that show the modal file dialog when
// asked, to choose a file to read (TOpenDialog) or one to write (TSaveDialog).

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

 protected:
  enum class TPurpose { Open, Save };
  TOpenDialog(TComponent* AOwner, TPurpose Purpose);

 private:
  std::string fileName_;
  TPurpose purpose_ = TPurpose::Open;
};

// The same dialog for a file to write: its button says Save, and a name that exists already is
// confirmed with the operator before Execute returns true.
class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* AOwner);
};
