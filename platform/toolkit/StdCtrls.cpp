#include "StdCtrls.h"
#include "QtText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// --- TLabel -------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new QLabel()) {
  auto* label = static_cast<QLabel*>(Widget());
  label->setTextFormat(Qt::PlainText);
  ApplyAlignment();
  AdjustSize();
}

void TLabel::SetCaption(const std::string& Value) {
  caption_ = Value;
  ShowCaption();
  AdjustSize();
}

void TLabel::SetAutoSize(bool Value) {
  autoSize_ = Value;
  ApplyAlignment();
  ShowCaption();
  AdjustSize();
}

void TLabel::SetAlignment(TAlignment Value) {
  alignment_ = Value;
  ApplyAlignment();
}

void TLabel::ApplyAlignment() {
  auto* label = static_cast<QLabel*>(Widget());
  if (label == nullptr) {
    return;
  }
  const Qt::Alignment across = alignment_ == taRightJustify ? Qt::AlignRight
                               : alignment_ == taCenter     ? Qt::AlignHCenter
                                                            : Qt::AlignLeft;
  label->setAlignment(across | (autoSize_ ? Qt::AlignTop : Qt::AlignVCenter));
}

void TLabel::SetEllipsis(bool Value) {
  ellipsis_ = Value;
  ShowCaption();
}

void TLabel::ShowCaption() {
  auto* label = static_cast<QLabel*>(Widget());
  if (label == nullptr) {
    return;
  }
  QString text = ToQString(caption_);
  // A label that takes the size of its caption never needs cutting short.
  if (ellipsis_ && !autoSize_) {
    text =
        QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, label->contentsRect().width());
  }
  if (text != label->text()) {
    label->setText(text);
  }
}

void TLabel::SetHint(const std::string& Value) {
  hint_ = Value;
  if (QWidget* label = Widget()) {
    label->setToolTip(ToQString(Value));
  }
}

void TLabel::SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                       std::int32_t AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  AdjustSize();
}

void TLabel::AdjustSize() {
  QWidget* w = Widget();
  if (!autoSize_ || w == nullptr) {
    return;
  }
  // The font the label really shows with: its own, or the one it inherits from its parent.
  const QFontMetrics metrics(w->font());
  const auto width = static_cast<std::int32_t>(metrics.horizontalAdvance(ToQString(caption_)));
  const auto height = static_cast<std::int32_t>(metrics.height());
  if (width != Width() || height != Height()) {
    TControl::SetBounds(Left(), Top(), width, height);
  }
}

bool TLabel::HandleEvent(QEvent* Event) {
  switch (Event->type()) {
    // Sent when the label's own font changes and when it inherits another one from a new parent.
    case QEvent::FontChange:
      ShowCaption();
      AdjustSize();
      break;
    default:
      break;
  }
  return TControl::HandleEvent(Event);
}

// --- TEdit --------------------------------------------------------------------------------------

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, new QLineEdit()) {
  SetTabStop(true);
  auto* edit = static_cast<QLineEdit*>(Widget());
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [this] { DispatchGuarded([this] { RaiseEvent(OnChange, this); }); });
  QObject::connect(edit, &QLineEdit::returnPressed, edit,
                   [this] { DispatchGuarded([this] { RaiseEvent(OnReturnPressed, this); }); });
}

std::string TEdit::Text() const {
  const auto* edit = static_cast<const QLineEdit*>(Widget());
  return edit != nullptr ? FromQString(edit->text()) : std::string();
}

void TEdit::SetText(const std::string& Value) {
  if (auto* edit = static_cast<QLineEdit*>(Widget())) {
    edit->setText(ToQString(Value));
    // A text too long for the field shows around the insertion point.
    edit->setCursorPosition(keepEndInView_ ? static_cast<int>(edit->text().size()) : 0);
  }
}

void TEdit::SetHint(const std::string& Value) {
  hint_ = Value;
  if (QWidget* edit = Widget()) {
    edit->setToolTip(ToQString(Value));
  }
}

void TEdit::SetKeepEndInView(bool Value) {
  keepEndInView_ = Value;
}

void TEdit::SetReadOnly(bool Value) {
  readOnly_ = Value;
  if (auto* edit = static_cast<QLineEdit*>(Widget())) {
    edit->setReadOnly(Value);
  }
}

// --- TButton ------------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, new QPushButton()) {
  SetTabStop(true);
  auto* button = static_cast<QPushButton*>(Widget());
  // Enter presses the button that has the focus, not only Space.
  button->setAutoDefault(true);
  QObject::connect(button, &QPushButton::clicked, button,
                   [this] { DispatchGuarded([this] { RaiseEvent(OnClick, this); }); });
}

void TButton::SetCaption(const std::string& Value) {
  caption_ = Value;
  if (auto* button = static_cast<QPushButton*>(Widget())) {
    button->setText(ToQString(Value));
  }
}

void TButton::Click() {
  if (auto* button = static_cast<QPushButton*>(Widget())) {
    button->click();
  }
}
