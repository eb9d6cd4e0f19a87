#pragma once
// The question about an SFTP server's host key that none of the user's known_hosts
// files holds: for which host and port, the key's type and SHA-256 fingerprint (as
// OpenSSH prints them), and whether to trust it always, this time, or not at all.
#include "client/shell/trustquestion.h"
#include "common/truststore.h"

#include <QString>

namespace ServerKeyTexts {
inline const QString Caption = QStringLiteral("Server Key");
inline QString Unknown(const QString& site)
{
    return QStringLiteral("The host key of %1 is not known to this computer.\r\r"
                          "Trust it only if you know that it is the server's own; compare the "
                          "fingerprint with the one its administrator gives (ssh-keygen -l "
                          "prints it on the server).")
        .arg(site);
}
inline const QString Host = QStringLiteral("Host:");
inline const QString Port = QStringLiteral("Port:");
inline const QString KeyType = QStringLiteral("Key type:");
inline const QString Fingerprint = QStringLiteral("SHA-256 fingerprint:");
} // namespace ServerKeyTexts

class ServerKey : public TrustQuestion {
    Q_OBJECT
public:
    ServerKey(QWidget* parent, const HostKeyReport& report);

    QLabel* lblHost = nullptr;
    QLabel* lblPort = nullptr;
    QLabel* lblKeyType = nullptr;
    QLabel* lblFingerprint = nullptr;
};

// Asks about the key and keeps the answer in the user's known_hosts of ours (always) or
// in this run's (this time). False when the user declined or the answer could not be
// kept.
bool AskAboutServerKey(QWidget* parent, const HostKeyReport& report);
