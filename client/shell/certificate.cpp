/*
 * Puts an untrusted server certificate before the user and turns the answer into a kept
 * fingerprint. AskAboutCertificate builds the dialog from the report, runs it with ask() and
 * writes host, port and fingerprint to the store that the answer selects.
 */
#include "client/shell/certificate.h"

#include "platform/msgbox.h"

#include <QLabel>

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The fingerprint as two lines of sixteen pairs, so that it can be compared at a glance.
QString twoLines(const std::string& fingerprint)
{
    QString text = Q(fingerprint);
    // Each pair takes three characters with its separator, so the sixteenth pair's separator is at
    // index 47. A 95-character fingerprint breaks there into two lines of 47; a text of 48
    // characters or fewer stays on one line.
    const int half = 16 * 3;
    if (text.size() > half)
        text.replace(half - 1, 1, QLatin1Char('\n'));
    return text;
}

} // namespace

ServerCertificate::ServerCertificate(QWidget* parent, const CertificateReport& r)
    : TrustQuestion(parent, "ServerCertificate", CertificateTexts::Caption,
                    r.previous.empty()
                        ? CertificateTexts::Unknown(Q(r.host) + QLatin1Char(':') +
                                                        QString::number(r.port),
                                                    Q(r.reason))
                        : CertificateTexts::Changed(Q(r.host) + QLatin1Char(':') +
                                                    QString::number(r.port)))
{
    const QString site = Q(r.host) + QLatin1Char(':') + QString::number(r.port);
    // A non-empty previous fingerprint marks a changed certificate: it selects the stronger
    // heading, shown bold, and adds the old fingerprint for comparison.
    const bool changed = !r.previous.empty();
    if (changed) {
        QFont f = lblHeading->font();
        f.setBold(true);
        lblHeading->setFont(f);
    }
    addRow(CertificateTexts::Host, site, "lblHost");
    addRow(CertificateTexts::Subject, Q(r.subject), "lblSubject");
    addRow(CertificateTexts::Issuer, Q(r.issuer), "lblIssuer");
    addRow(CertificateTexts::ValidFrom, Q(r.validFrom), "lblValidFrom");
    addRow(CertificateTexts::ValidUntil, Q(r.validUntil), "lblValidUntil");
    lblFingerprint =
        addRow(CertificateTexts::Fingerprint, twoLines(r.fingerprint), "lblFingerprint", true);
    if (changed)
        addRow(CertificateTexts::TrustedBefore, twoLines(r.previous), "lblTrustedBefore", true);
    finish(lblFingerprint);
}

bool AskAboutCertificate(QWidget* parent, const CertificateReport& report)
{
    ServerCertificate dialog(parent, report);
    const TrustQuestion::Answer answer = dialog.ask();
    if (answer == TrustQuestion::Cancel)
        return false;
    const std::string path =
        answer == TrustQuestion::TrustAlways ? TrustStorePath() : SessionTrustPath();
    // Agreement counts only once it is stored: if the write fails, the user sees the path and the
    // caller gets false, as after Cancel.
    if (TrustInFile(path, {report.host, report.port, report.fingerprint}))
        return true;
    MsgBox::exclaim(TrustTexts::NotKept.arg(Q(path)), CertificateTexts::Caption);
    return false;
}
