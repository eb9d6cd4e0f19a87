/*
 * Puts an SFTP host key nobody has vouched for before the user and records the verdict. The dialog
 * fills its rows from the report, the answer selects one of two known_hosts files, and the key is
 * written there. True comes back only once that write has succeeded, which is what lets the
 * connect be tried again.
 */
#include "client/shell/serverkey.h"

#include "platform/msgbox.h"

#include <QLabel>

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

ServerKey::ServerKey(QWidget* parent, const HostKeyReport& r)
    : TrustQuestion(parent, "ServerKey", ServerKeyTexts::Caption,
                    ServerKeyTexts::Unknown(Q(r.host) + QLatin1Char(':') + QString::number(r.port)))
{
    lblHost = addRow(ServerKeyTexts::Host, Q(r.host), "lblHost");
    lblPort = addRow(ServerKeyTexts::Port, QString::number(r.port), "lblPort");
    lblKeyType = addRow(ServerKeyTexts::KeyType, Q(r.type), "lblKeyType");
    lblFingerprint = addRow(ServerKeyTexts::Fingerprint, Q(r.fingerprint), "lblFingerprint", true);
    finish(lblFingerprint);
}

bool AskAboutServerKey(QWidget* parent, const HostKeyReport& report)
{
    ServerKey dialog(parent, report);
    const TrustQuestion::Answer answer = dialog.ask();
    if (answer == TrustQuestion::Cancel)
        return false;
    const std::string path =
        answer == TrustQuestion::TrustAlways ? KnownHostsPath() : SessionKnownHostsPath();
    if (TrustHostKeyInFile(path, report))
        return true;
    // A failed write counts as a refusal: the caller gets false and makes no second attempt.
    MsgBox::exclaim(TrustTexts::NotKept.arg(Q(path)), ServerKeyTexts::Caption);
    return false;
}
