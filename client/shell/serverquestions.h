#pragma once
// The questions an SFTP server asks to log in (keyboard-interactive, RFC 4256) that the
// stored password could not answer: the server's name and instructions as it sent them
// (plain text, never markup), one field per question, hidden where the server asks for it,
// and the stored password offered in the one hidden field that asks for a password.
#include "common/kbdround.h"

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

namespace ServerQuestionsTexts {
inline const QString Caption = QStringLiteral("Server Questions");
inline QString Heading(const QString& server, const QString& user)
{
    return QStringLiteral("To log you in as %2, the server %1 asks:").arg(server, user);
}
inline const QString Kept = QStringLiteral(
    "Your answers are kept until Skerrow FTP closes, for this server's log-ins, and never "
    "saved.");
inline const QString OK = QStringLiteral("OK");
inline const QString Cancel = QStringLiteral("Cancel");
} // namespace ServerQuestionsTexts

class QLabel;
class QLineEdit;
class QPushButton;

class ServerQuestions : public QDialog {
    Q_OBJECT
public:
    ServerQuestions(QWidget* parent, const KeyboardRound& round, const QString& storedPassword);

    QLabel* lblHeading = nullptr;
    QLabel* lblName = nullptr;        // hidden when the server sent none
    QLabel* lblInstruction = nullptr; // the same
    std::vector<QLabel*> lblPrompts;
    std::vector<QLineEdit*> txtAnswers;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The answers as typed, as UTF-8 bytes, one per question.
    std::vector<std::string> answers() const;
};

// Shows the questions (the busy pointer of a connect gives way meanwhile); false when the
// user cancelled.
bool AskServerQuestions(QWidget* parent, const KeyboardRound& round, const QString& storedPassword,
                        std::vector<std::string>& answers);
