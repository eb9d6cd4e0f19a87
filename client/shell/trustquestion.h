#pragma once
// The frame of the questions about a server's identity that the system or the user's
// files do not vouch for (a TLS certificate, an SSH host key): a heading, rows of
// selectable values, and "Trust always", "Trust this time" and "Cancel", the last the
// default so that nothing is trusted by a stray Enter.
#include <QDialog>
#include <QString>

namespace TrustTexts {
inline const QString TrustAlways = QStringLiteral("Trust always");
inline const QString TrustThisTime = QStringLiteral("Trust this time");
inline const QString Cancel = QStringLiteral("Cancel");
inline const QString NotKept =
    QStringLiteral("Your answer could not be kept in %1.\r\rThe connection is not made.");
} // namespace TrustTexts

class QFormLayout;
class QLabel;
class QPushButton;

class TrustQuestion : public QDialog {
    Q_OBJECT
public:
    enum Answer { Cancel, TrustThisTime, TrustAlways };

    QLabel* lblHeading = nullptr;
    QPushButton* cmdTrustAlways = nullptr;
    QPushButton* cmdTrustThisTime = nullptr;
    QPushButton* cmdCancel = nullptr;

    Answer answer() const { return m_answer; }
    // Shows the question (the busy pointer of a connect gives way while the user reads)
    // and gives the answer.
    Answer ask();

protected:
    TrustQuestion(QWidget* parent, const char* objectName, const QString& caption,
                  QString heading);
    // One row: caption and a selectable value (in the fixed font where asked).
    QLabel* addRow(const QString& caption, const QString& text, const char* name,
                   bool fixedFont = false);
    // The buttons and the layout once the rows are in; the heading is half as wide
    // again as widest.
    void finish(QWidget* widest);

private:
    QFormLayout* m_form = nullptr;
    Answer m_answer = Cancel;
};
