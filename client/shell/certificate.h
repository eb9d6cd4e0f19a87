#pragma once
// The question about a server certificate that the system does not trust: what it is,
// for which host and port, and whether to trust it always, this time, or not at all.
#include "client/shell/trustquestion.h"
#include "common/truststore.h"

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
} // namespace CertificateTexts

class ServerCertificate : public TrustQuestion {
    Q_OBJECT
public:
    ServerCertificate(QWidget* parent, const CertificateReport& report);

    QLabel* lblFingerprint = nullptr;
};

// Asks about the certificate and keeps the answer in the user's store (always) or in
// this run's (this time). False when the user declined or the answer could not be kept.
// parent is null in the middle of a connect, whose busy guard disables the main window.
bool AskAboutCertificate(QWidget* parent, const CertificateReport& report);
