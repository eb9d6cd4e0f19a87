#pragma once
// The question before a log-in in clear text: a server that is not on this machine does
// not offer TLS, so the password and the files would cross the network readable by
// anyone on the way. Asked once per connect, before the user name is sent.
#include <QDialog>
#include <QString>

namespace ClearTextTexts {
inline const QString Caption = QStringLiteral("Skerrow FTP");
inline const QString Question = QStringLiteral(
    "This server does not offer encryption: your password and files would cross the network "
    "in clear.");
inline const QString Once = QStringLiteral("Connect in clear once");
inline const QString Always = QStringLiteral("Always for this server");
inline const QString Cancel = QStringLiteral("Cancel");
// Into the server log when the user declined.
inline const QString Declined = QStringLiteral(
    "The server does not offer encryption; the log-in was not sent in clear text.\r\n");
} // namespace ClearTextTexts

class QLabel;
class QPushButton;

class ClearTextQuestion : public QDialog {
    Q_OBJECT
public:
    enum Answer { Cancel, Once, Always };

    explicit ClearTextQuestion(QWidget* parent);

    QLabel* lblQuestion = nullptr;
    QPushButton* cmdClearOnce = nullptr;
    QPushButton* cmdClearAlways = nullptr;
    QPushButton* cmdCancel = nullptr;

    Answer answer() const { return m_answer; }

private:
    Answer m_answer = Cancel;
};

// Shows the question modally; the busy pointer gives way while the user reads.
ClearTextQuestion::Answer AskAboutClearText(QWidget* parent);
