#include "RegularExpression.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <vector>

struct TRegularExpression::Impl {
  QRegularExpression anywhere;
  QRegularExpression atEnd;
  // The named groups, looked up once (each name once, however many groups (?J) gives it): Find
  // reports them on every match, by the name Qt looks them up with.
  std::vector<std::string> groupNames;
  std::vector<QString> groupKeys;
};

namespace {

// Reply lines hold printable ASCII only, which Latin-1 reads the quickest.
QString Subject(std::string_view Text) {
  return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}

// The options the engine takes only at the very start of a pattern, such as (*UCP), (*CRLF) or
// (*LIMIT_MATCH=1000). The backtracking verbs look the same but belong to the pattern itself.
qsizetype LeadingOptionsLength(const QString& Pattern) {
  static const QRegularExpression leadingOptions(QStringLiteral(
      R"(^(?:\(\*(?!(?:ACCEPT|FAIL|F|COMMIT|PRUNE|SKIP|THEN)\))[A-Z_]+(?:=\d+)?\))*)"));
  return leadingOptions.match(Pattern).capturedLength();
}

// The pattern, to match only where the subject ends. The group keeps an alternation whole; \z is
// the very end, after any final line end. The leading options stay in front, the only place the
// engine takes them. What the pattern may leave open must not swallow the group's end: \E ends
// a \Q quote (alone it is ignored), and "(?#\r\n(?:)" is a comment group, unless an
// extended-mode # comment is still open: then its line end ends that comment and "(?:)" is an
// empty group.
QString AtEnd(const QString& Pattern) {
  const qsizetype options = LeadingOptionsLength(Pattern);
  return Pattern.left(options) + QStringLiteral("(?:") + Pattern.mid(options) +
         QStringLiteral("\\E(?#\r\n(?:))\\z");
}

TRegularExpression::TMatch Outcome(const QRegularExpressionMatch& Match) {
  // A match is valid when the engine answered, with a match or with none.
  if (!Match.isValid()) {
    return TRegularExpression::TMatch::kNotEvaluated;
  }
  return Match.hasMatch() ? TRegularExpression::TMatch::kMatch
                          : TRegularExpression::TMatch::kNoMatch;
}

}  // namespace

TRegularExpression::TRegularExpression(const std::string& Pattern, TCase Case)
    : pattern_(Pattern), d_(std::make_unique<Impl>()) {
  const QString pattern = QString::fromStdString(Pattern);
  d_->anywhere.setPattern(pattern);
  d_->atEnd.setPattern(AtEnd(pattern));
  if (Case == TCase::kIgnored) {
    d_->anywhere.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    d_->atEnd.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
  }
  // Compiled now, to machine code unless QT_ENABLE_REGEXP_JIT=0 says otherwise: many times
  // quicker, and so the engine's limits are far away for ordinary patterns.
  d_->anywhere.optimize();
  d_->atEnd.optimize();
  for (const QString& name : d_->anywhere.namedCaptureGroups()) {
    if (!name.isEmpty() &&
        std::find(d_->groupKeys.begin(), d_->groupKeys.end(), name) == d_->groupKeys.end()) {
      d_->groupKeys.push_back(name);
      d_->groupNames.push_back(name.toStdString());
    }
  }
}

TRegularExpression::~TRegularExpression() = default;
TRegularExpression::TRegularExpression(TRegularExpression&&) noexcept = default;
TRegularExpression& TRegularExpression::operator=(TRegularExpression&&) noexcept = default;

// Qt shares the compiled pattern between copies.
TRegularExpression::TRegularExpression(const TRegularExpression& Other)
    : pattern_(Other.pattern_), d_(std::make_unique<Impl>(*Other.d_)) {}

TRegularExpression& TRegularExpression::operator=(const TRegularExpression& Other) {
  if (this != &Other) {
    pattern_ = Other.pattern_;
    d_ = std::make_unique<Impl>(*Other.d_);
  }
  return *this;
}

bool TRegularExpression::IsValid() const {
  return d_->anywhere.isValid() && d_->atEnd.isValid();
}

std::string TRegularExpression::ErrorText() const {
  if (!d_->anywhere.isValid()) {
    return d_->anywhere.errorString().toStdString() + " at offset " +
           std::to_string(d_->anywhere.patternErrorOffset());
  }
  // The offset would be one in our own form of the pattern.
  return d_->atEnd.errorString().toStdString() + " where it must end the text";
}

TRegularExpression::TMatch TRegularExpression::Match(std::string_view Text) const {
  return Outcome(d_->anywhere.match(Subject(Text)));
}

TRegularExpression::TMatch TRegularExpression::MatchAtEnd(std::string_view Text) const {
  return Outcome(d_->atEnd.match(Subject(Text)));
}

TRegularExpression::TMatch TRegularExpression::Find(std::string_view Text, TFound& Found) const {
  const QRegularExpressionMatch match = d_->anywhere.match(Subject(Text));
  const TMatch outcome = Outcome(match);
  Found.named.clear();
  if (outcome != TMatch::kMatch) {
    return outcome;
  }
  // The subject is Latin-1, one character to a byte: offsets are the same in both.
  Found.start = static_cast<std::size_t>(match.capturedStart());
  Found.end = static_cast<std::size_t>(match.capturedEnd());
  for (std::size_t i = 0; i < d_->groupKeys.size(); ++i) {
    Found.named.emplace_back(d_->groupNames[i],
                             match.captured(d_->groupKeys[i]).toLatin1().toStdString());
  }
  return outcome;
}

const std::vector<std::string>& TRegularExpression::GroupNames() const {
  return d_->groupNames;
}

std::string TRegularExpression::Escape(std::string_view Text) {
  return QRegularExpression::escape(
             QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size())))
      .toLatin1()
      .toStdString();
}
