#pragma once
// The desktop's clipboard, for text: what the program puts there the operator can paste
// anywhere else.

#include <string>

class TClipboard {
 public:
  // Text is a byte string in the system's encoding (UTF-8).
  void SetAsText(const std::string& Text);
};

// The one clipboard of the program; it needs the application object.
TClipboard* Clipboard();
