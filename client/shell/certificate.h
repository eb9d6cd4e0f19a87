#pragma once
// The question about a server certificate that the system does not trust: what it is,
// for which host and port, and whether to trust it always, this time, or not at all.
#include "common/truststore.h"

#include <QDialog>
#include <QString>

namespace CertificateTexts {
inline const QString Caption = QStringLiteral("Server Certificate");
inline QString Unknown(const QString& site, const QString& reason)
{
    return QStringLiteral("The certificate of %1 is not trusted by this computer (%2).\r\r"
                          "Trust it only if you know that it is the server's own; compare the "
                          "fingerprint with the one its administrator gives.")
        .arg(site, reason);
}
inline QString Changed(const QString& site)
{
    return QStringLiteral("The certificate of %1 has changed since you chose to trust it.\r\r"
                          "Someone may be posing as the server. Trust the new certificate only "
                          "if you know why it changed.")
        .arg(site);
}
inline const QString Host = QStringLiteral("Host:");
inline const QString Subject = QStringLiteral("Subject:");
inline const QString Issuer = QStringLiteral("Issuer:");
inline const QString ValidFrom = QStringLiteral("Valid from:");
inline const QString ValidUntil = QStringLiteral("Valid until:");
inline const QString Fingerprint = QStringLiteral("SHA-256 fingerprint:");
inline const QString TrustedBefore = QStringLiteral("Trusted before:");
inline const QString TrustAlways = QStringLiteral("Trust always");
inline const QString TrustThisTime = QStringLiteral("Trust this time");
inline const QString Cancel = QStringLiteral("Cancel");
inline const QString NotKept =
    QStringLiteral("Your answer could not be kept in %1.\r\rThe connection is not made.");
} // namespace CertificateTexts

class QLabel;
class QPushButton;

class ServerCertificate : public QDialog {
    Q_OBJECT
public:
    enum Answer { Cancel, TrustThisTime, TrustAlways };

    ServerCertificate(QWidget* parent, const CertificateReport& report);

    QLabel* lblHeading = nullptr;
    QLabel* lblFingerprint = nullptr;
    QPushButton* cmdTrustAlways = nullptr;
    QPushButton* cmdTrustThisTime = nullptr;
    QPushButton* cmdCancel = nullptr;

    Answer answer() const { return m_answer; }

private:
    Answer m_answer = Cancel;
};

// Asks about the certificate and keeps the answer in the user's store (always) or in
// this run's (this time). False when the user declined or the answer could not be kept.
// parent is null in the middle of a connect, whose busy guard disables the main window.
bool AskAboutCertificate(QWidget* parent, const CertificateReport& report);
