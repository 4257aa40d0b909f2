#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace {

// Qt's own options, which its application objects take out of the arguments themselves: those
// that take a value, then those that do not.
const char* const kQtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "qmljsdebugger", "title",  "name",
};
const char* const kQtSwitches[] = {"reverse", "widgetcount", "nograb", "dograb"};

QString FromUtf8(const std::string& Text) {
  return QString::fromStdString(Text);
}

QStringList FromUtf8(const std::vector<std::string>& Texts) {
  QStringList list;
  for (const auto& text : Texts) {
    list << FromUtf8(text);
  }
  return list;
}

}  // namespace

struct TCommandLine::Impl {
  QCommandLineParser parser;
};

TCommandLine::TCommandLine(const std::string& Program, const std::string& Description,
                           const std::vector<TCommandLineOption>& Options)
    : d_(std::make_unique<Impl>()), program_(Program) {
  // Qt's options are written with one dash (-platform offscreen), so every option is read as a
  // long option whichever way it is written.
  d_->parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  d_->parser.setApplicationDescription(FromUtf8(Description));
  for (const auto& option : Options) {
    d_->parser.addOption(QCommandLineOption(FromUtf8(option.Names), FromUtf8(option.Description),
                                            FromUtf8(option.ValueName)));
  }
  for (const char* name : kQtOptionsWithValue) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    d_->parser.addOption(option);
  }
  for (const char* name : kQtSwitches) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    d_->parser.addOption(option);
  }
}

TCommandLine::~TCommandLine() = default;

bool TCommandLine::Parse(int Argc, const char* const* Argv) {
  QStringList arguments;
  for (int i = 0; i < Argc; ++i) {
    arguments << QString::fromLocal8Bit(Argv[i]);
  }
  unknownOption_ = false;
  if (!d_->parser.parse(arguments)) {
    // The first unknown option alone, however many there are: one line says what to mend first.
    const QStringList unknown = d_->parser.unknownOptionNames();
    unknownOption_ = !unknown.isEmpty();
    error_ = unknownOption_ ? "Unknown option '" + unknown.first().toStdString() + "'."
                            : d_->parser.errorText().toStdString();
    return false;
  }
  const QStringList extra = d_->parser.positionalArguments();
  if (!extra.isEmpty()) {
    error_ = "Unexpected argument '" + extra.first().toStdString() + "'.";
    return false;
  }
  error_.clear();
  return true;
}

bool TCommandLine::IsSet(const std::string& Name) const {
  return d_->parser.isSet(FromUtf8(Name));
}

std::string TCommandLine::Value(const std::string& Name) const {
  return d_->parser.value(FromUtf8(Name)).toStdString();
}

std::vector<std::string> TCommandLine::Values(const std::string& Name) const {
  std::vector<std::string> values;
  for (const QString& value : d_->parser.values(FromUtf8(Name))) {
    values.push_back(value.toStdString());
  }
  return values;
}

std::string TCommandLine::HelpText() const {
  // Without an application object the parser cannot know the program's name.
  QString text = d_->parser.helpText();
  text.replace(QStringLiteral("<executable_name>"), FromUtf8(program_));
  return text.toStdString();
}
