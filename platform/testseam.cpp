/*
 * Lets a separate process drive the program's questions through two files. install reads the
 * environment variable, loads the answers into one process-wide state and hooks the message boxes;
 * until it has run with the variable set, record and nextAnswer do nothing. Each hooked box is
 * first recorded, then answered from the queue, which is read once and consumed strictly in order.
 */
#include "platform/testseam.h"

#include "platform/msgbox.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace TestSeam {
namespace {

struct State
{
    bool active = false;
    QString folder;
    QStringList answers;
    int next = 0;
};

State& state()
{
    static State s;
    return s;
}

QString escaped(QString text)
{
    // Backslashes go first; later, this step would double the ones that the other replacements
    // add.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text;
}

QString iconName(MsgBox::Icon icon)
{
    switch (icon) {
    case MsgBox::Information:
        return QStringLiteral("Information");
    case MsgBox::Exclamation:
        return QStringLiteral("Exclamation");
    case MsgBox::Question:
        return QStringLiteral("Question");
    case MsgBox::Critical:
        return QStringLiteral("Critical");
    case MsgBox::NoIcon:
        break;
    }
    return QStringLiteral("None");
}

// An unknown name counts as OK.
MsgBox::Answer answerNamed(const QString& name)
{
    static const QMap<QString, MsgBox::Answer> answers = {
        {QStringLiteral("OK"), MsgBox::AnsOK},         {QStringLiteral("Cancel"), MsgBox::AnsCancel},
        {QStringLiteral("Abort"), MsgBox::AnsAbort},   {QStringLiteral("Retry"), MsgBox::AnsRetry},
        {QStringLiteral("Ignore"), MsgBox::AnsIgnore}, {QStringLiteral("Yes"), MsgBox::AnsYes},
        {QStringLiteral("No"), MsgBox::AnsNo}};
    return answers.value(name, MsgBox::AnsOK);
}

} // namespace

bool active()
{
    return state().active;
}

void install()
{
    const QString folder = qEnvironmentVariable("SKW_TEST_SEAM");
    if (folder.isEmpty())
        return;
    State& s = state();
    s.active = true;
    s.folder = folder;
    QFile file(folder + QStringLiteral("/answers"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        while (!in.atEnd())
            s.answers << in.readLine();
    }
    MsgBox::setHook([](const MsgBox::Call& call) {
        record(QStringLiteral("box"), {{QStringLiteral("title"), call.title},
                                       {QStringLiteral("text"), call.text},
                                       {QStringLiteral("icon"), iconName(call.icon)}});
        // A question is answered by the next "Box:Yes" (or No, Cancel ...) line.
        if (const auto answer = nextAnswer(QStringLiteral("Box")))
            return answerNamed(*answer);
        return MsgBox::AnsOK;
    });
}

void record(const QString& kind, const QMap<QString, QString>& fields)
{
    if (!active())
        return;
    QString line = kind;
    // QMap iterates in key order, so a box is written as icon, text, title. Only values are
    // escaped; kind and keys must hold no tabs or line breaks.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        line += QLatin1Char('\t') + it.key() + QLatin1Char('=') + escaped(it.value());
    QFile file(state().folder + QStringLiteral("/record"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(line.toUtf8() + '\n');
        file.close();
    }
}

std::optional<QString> nextAnswer(const QString& prefix)
{
    State& s = state();
    if (!s.active || s.next >= s.answers.size())
        return std::nullopt;
    const QString& answer = s.answers.at(s.next);
    const bool prefixed = answer.contains(QLatin1Char(':'));
    // Only the front line is examined. A mismatch consumes nothing, so that line waits for its own
    // caller and holds back those behind it. With prefix "Box", "Box:Yes" matches and yields
    // "Yes"; an empty prefix accepts only a line without a colon.
    if (prefix.isEmpty() ? prefixed : !answer.startsWith(prefix + QLatin1Char(':')))
        return std::nullopt;
    ++s.next;
    return prefix.isEmpty() ? answer : answer.mid(prefix.size() + 1);
}

} // namespace TestSeam
