#pragma once
// A file that is replaced whole or not at all: what is written goes to a temporary file in the
// target's folder, which Commit renames over the target. Until then, and whenever a step fails,
// the target is exactly as it was, so a reader never sees half of the new contents.

#include <memory>
#include <string>
#include <string_view>

class QSaveFile;

class TReplacingFile {
 public:
  TReplacingFile();
  // Without a Commit the temporary file is removed and the target stays as it was.
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // Starts the new contents of Path (a byte string in the file system's encoding; a symbolic link
  // is followed). False, with the reason in ErrorText, when the temporary file cannot be created
  // (the folder is missing or cannot be written) or Path is something other than a regular file
  // (a folder, a FIFO, a device), which a rename would replace.
  bool Open(const std::string& Path);
  // Writes all of Bytes. False once a write has failed (a full disk), with the reason in
  // ErrorText; nothing written after that counts, and Commit fails too.
  bool Write(std::string_view Bytes);
  // Puts the new contents in place of the target's. False, with the reason in ErrorText, when a
  // write or the rename failed: the target is then as it was and the temporary file is gone.
  bool Commit();

  // Why the latest step failed, in the system's words.
  const std::string& ErrorText() const { return error_; }

 private:
  bool Fail();

  std::unique_ptr<QSaveFile> file_;
  std::string error_;
};
