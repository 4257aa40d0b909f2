/*
 * The constructor compiles each pattern twice, as given for Matches and wrapped to finish at the
 * end of the text for MatchesAtEnd, so matching only picks one.
 */
#include "RegularExpression.h"

#include <QRegularExpression>
#include <QString>

struct TRegularExpression::Impl {
  QRegularExpression anywhere;
  QRegularExpression atEnd;
};

namespace {
// Reply lines hold printable ASCII only, which Latin-1 reads the quickest.
QString Subject(std::string_view Text) {
  return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}
}  // namespace

TRegularExpression::TRegularExpression(const std::string& Pattern)
    : pattern_(Pattern), d_(std::make_unique<Impl>()) {
  const QString pattern = QString::fromStdString(Pattern);
  d_->anywhere.setPattern(pattern);
  // The group keeps an alternation whole; \z is the very end, after any final line end.
  d_->atEnd.setPattern(QStringLiteral("(?:") + pattern + QStringLiteral(")\\z"));
  d_->anywhere.optimize();
  d_->atEnd.optimize();
}

// Defaulted here because unique_ptr needs the complete Impl to delete it. A moved-from object has
// no Impl and may only be destroyed or assigned to.
TRegularExpression::~TRegularExpression() = default;
TRegularExpression::TRegularExpression(TRegularExpression&&) noexcept = default;
TRegularExpression& TRegularExpression::operator=(TRegularExpression&&) noexcept = default;

bool TRegularExpression::IsValid() const {
  // Both forms count: "a)(?:b" is invalid alone but compiles once wrapped.
  return d_->anywhere.isValid() && d_->atEnd.isValid();
}

std::string TRegularExpression::ErrorText() const {
  // The unwrapped form gives the offset, so it is not shifted by the added "(?:".
  return d_->anywhere.errorString().toStdString() + " at offset " +
         std::to_string(d_->anywhere.patternErrorOffset());
}

bool TRegularExpression::Matches(std::string_view Text) const {
  return d_->anywhere.match(Subject(Text)).hasMatch();
}

bool TRegularExpression::MatchesAtEnd(std::string_view Text) const {
  return d_->atEnd.match(Subject(Text)).hasMatch();
}
