/*
 * Turns one keyboard-interactive round into a modal dialog and returns what the user typed. The
 * constructor makes a label and a field for each prompt in the round's order, and the answers are
 * read back in that order, so an answer belongs to its prompt by position alone. The asking
 * function runs the dialog, copies the answers out and only then empties the fields.
 */
#include "client/shell/serverquestions.h"

#include "client/shell/layout.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The server's own words: shown as they are, never read as markup or links.
QLabel* plainLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // QLabel's default format guesses from the content, so without this a prompt holding tags
    // would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setText(text);
    return l;
}

QString fromServer(const std::string& bytes)
{
    // The length is passed along, so a zero byte in the text does not cut it short.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// "[host]:port", as known_hosts writes a server off port 22, reads "host:port" here.
QString serverShown(const std::string& server)
{
    QString shown = fromServer(server);
    // For "[example]:2222" the "]:" is found at 8: seven characters from 1 give "example", and the
    // rest from 9 gives ":2222". A name without the opening bracket is returned unchanged.
    const qsizetype close = shown.lastIndexOf(QStringLiteral("]:"));
    if (shown.startsWith(QLatin1Char('[')) && close > 0)
        shown = shown.mid(1, close - 1) + shown.mid(close + 1);
    return shown;
}

} // namespace

ServerQuestions::ServerQuestions(QWidget* parent, const KeyboardRound& round,
                                 const QString& storedPassword)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ServerQuestions"));
    UseProgramFont(this);
    setWindowTitle(ServerQuestionsTexts::Caption);
    setModal(true);
    auto* top = new QVBoxLayout(this);
    lblHeading = plainLabel(ServerQuestionsTexts::Heading(serverShown(round.server),
                                                          fromServer(round.user)),
                            "lblHeading", this);
    top->addWidget(lblHeading);
    lblName = plainLabel(fromServer(round.name), "lblName", this);
    lblName->setVisible(!round.name.empty());
    QFont bold = lblName->font();
    bold.setBold(true);
    lblName->setFont(bold);
    top->addWidget(lblName);
    lblInstruction = plainLabel(fromServer(round.instruction), "lblInstruction", this);
    lblInstruction->setVisible(!round.instruction.empty());
    top->addWidget(lblInstruction);

    // The stored password goes only into the one hidden field that asks for a password.
    int passwordField = -1;
    // -1 means no match yet and -2 more than one. If prompts 0 and 2 both match, the value goes
    // from 0 to -2, which equals no index, so neither field is filled. Prompts that echo never
    // count, as the password would be readable on screen.
    for (size_t i = 0; i < round.prompts.size(); ++i) {
        const KeyboardPrompt& p = round.prompts[i];
        if (!p.echo && fromServer(p.text).contains(QStringLiteral("password"), Qt::CaseInsensitive))
            passwordField = passwordField == -1 ? static_cast<int>(i) : -2;
    }
    auto* form = new QFormLayout;
    for (size_t i = 0; i < round.prompts.size(); ++i) {
        const KeyboardPrompt& p = round.prompts[i];
        const std::string name = "lblPrompt" + std::to_string(i);
        QLabel* prompt = plainLabel(fromServer(p.text).trimmed(), name.c_str(), this);
        auto* answer = new QLineEdit(this);
        answer->setObjectName(QStringLiteral("txtAnswer%1").arg(i));
        answer->setEchoMode(p.echo ? QLineEdit::Normal : QLineEdit::Password);
        if (static_cast<int>(i) == passwordField)
            answer->setText(storedPassword);
        prompt->setBuddy(answer);
        form->addRow(prompt, answer);
        lblPrompts.push_back(prompt);
        txtAnswers.push_back(answer);
    }
    top->addLayout(form);
    top->addWidget(plainLabel(ServerQuestionsTexts::Kept, "lblKept", this));

    auto* buttons = new QDialogButtonBox(this);
    cmdOK = buttons->addButton(ServerQuestionsTexts::OK, QDialogButtonBox::AcceptRole);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = buttons->addButton(ServerQuestionsTexts::Cancel, QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    top->addWidget(buttons);
    // The layout dictates the dialog's size, so the heading's minimum width is what keeps the
    // wrapped texts from shrinking into a narrow column.
    top->setSizeConstraint(QLayout::SetFixedSize);
    lblHeading->setMinimumWidth(360);

    // The first field still to be answered takes the keyboard.
    for (QLineEdit* answer : txtAnswers) {
        if (answer->text().isEmpty()) {
            answer->setFocus();
            break;
        }
    }
    // Reached without a focused field when each one is already filled, as with a single password
    // prompt and a stored password. A round without prompts has no first field to take.
    if (!txtAnswers.empty() && !focusWidget())
        txtAnswers.front()->setFocus();
}

std::vector<std::string> ServerQuestions::answers() const
{
    std::vector<std::string> out;
    // A field left blank still adds an empty string, and nothing is trimmed; skipping one would
    // shift the later answers onto the wrong prompts.
    for (const QLineEdit* answer : txtAnswers)
        out.push_back(answer->text().toStdString());
    return out;
}

bool AskServerQuestions(QWidget* parent, const KeyboardRound& round, const QString& storedPassword,
                        std::vector<std::string>& answers)
{
    ServerQuestions dialog(parent, round, storedPassword);
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    // Esc and the close box end the dialog as Cancel does.
    const bool given = dialog.exec() == QDialog::Accepted;
    QGuiApplication::restoreOverrideCursor();
    // Must come before the fields are cleared. On a cancel the caller's vector is emptied too, so
    // nothing from an earlier round stays in it.
    answers = given ? dialog.answers() : std::vector<std::string>{};
    // What was typed leaves the fields with the dialog.
    for (QLineEdit* answer : dialog.txtAnswers)
        answer->clear();
    return given;
}
