#include "ReplacingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "FilePath.h"

TReplacingFile::TReplacingFile() = default;

// QSaveFile discards its temporary file when it goes without a commit.
TReplacingFile::~TReplacingFile() = default;

bool TReplacingFile::Open(const std::string& Path) {
  error_.clear();
  file_.reset();
  if (!IsFilePath(Path)) {
    error_ = "not a file name";
    return false;
  }
  const QString path =
      QFile::decodeName(QByteArray(Path.data(), static_cast<qsizetype>(Path.size())));
  // The rename would put a regular file in place of a FIFO or a device (/dev/null, when run as
  // root): only a regular file is replaced.
  const QFileInfo existing(path);
  if (existing.exists() && !existing.isFile()) {
    error_ = "not a regular file";
    return false;
  }
  file_ = std::make_unique<QSaveFile>(path);
  // Writing straight into the target when no temporary file can be made beside it would leave a
  // half-written file behind a failure: that fallback stays off.
  file_->setDirectWriteFallback(false);
  // Unbuffered: through Qt's own buffer a write the system refused fails as "Unknown error",
  // without the system's reason. Callers write in large pieces anyway.
  return file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered) || Fail();
}

bool TReplacingFile::Write(std::string_view Bytes) {
  if (!file_ || !file_->isOpen() || !error_.empty()) {
    return false;
  }
  // The system may take part of a write and refuse the rest only at the next one (a file size
  // limit, a full disk): that one tells the reason.
  while (!Bytes.empty()) {
    const qint64 written = file_->write(Bytes.data(), static_cast<qint64>(Bytes.size()));
    if (written <= 0) {
      return Fail();
    }
    Bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool TReplacingFile::Commit() {
  // After a failed write the commit would only fail too, and overwrite the reason.
  if (!file_ || !file_->isOpen() || !error_.empty()) {
    return false;
  }
  return file_->commit() || Fail();
}

// The temporary file goes with the QSaveFile when it is not committed.
bool TReplacingFile::Fail() {
  error_ = file_->errorString().toStdString();
  return false;
}
