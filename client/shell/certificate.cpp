/*
 * Shows what a server certificate says about itself and turns the button pressed into a stored
 * decision. AskAboutCertificate runs the dialog, reads its answer and writes host, port and
 * fingerprint to the lasting or the session store. The answer starts as Cancel and only the two
 * trust buttons change it, so every other way out is a refusal. A report that carries an earlier
 * fingerprint gets the stronger wording and shows both fingerprints.
 */
#include "client/shell/certificate.h"

#include "client/shell/layout.h"
#include "platform/msgbox.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>


namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The fingerprint as two lines of sixteen pairs, so that it can be compared at a glance.
QString twoLines(const std::string& fingerprint)
{
    QString text = Q(fingerprint);
    // Three characters to a pair: two digits and a separator. Thirty-two pairs make 95 characters;
    // the separator at index 47, after the sixteenth pair, becomes the line break and leaves 47 on
    // each line. A text of up to 48 characters stays on one line.
    const int half = 16 * 3;
    if (text.size() > half)
        text.replace(half - 1, 1, QLatin1Char('\n'));
    return text;
}

} // namespace

ServerCertificate::ServerCertificate(QWidget* parent, const CertificateReport& r)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ServerCertificate"));
    UseProgramFont(this);
    setWindowTitle(CertificateTexts::Caption);
    setModal(true);
    const QString site = Q(r.host) + QLatin1Char(':') + QString::number(r.port);
    // An earlier fingerprint in the report is the sole sign of a change; the reason text is then
    // not shown.
    const bool changed = !r.previous.empty();
    QString heading =
        changed ? CertificateTexts::Changed(site) : CertificateTexts::Unknown(site, Q(r.reason));
    // The message texts break paragraphs with a carriage return, while the label is given line
    // feeds.
    heading.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lblHeading = new QLabel(heading, this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    lblHeading->setWordWrap(true);
    if (changed) {
        QFont f = lblHeading->font();
        f.setBold(true);
        lblHeading->setFont(f);
    }

    auto* form = new QFormLayout;
    // The values can be selected with the mouse, so that a fingerprint can be copied and compared
    // elsewhere.
    auto value = [this](const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    form->addRow(CertificateTexts::Host, value(site, "lblHost"));
    form->addRow(CertificateTexts::Subject, value(Q(r.subject), "lblSubject"));
    form->addRow(CertificateTexts::Issuer, value(Q(r.issuer), "lblIssuer"));
    form->addRow(CertificateTexts::ValidFrom, value(Q(r.validFrom), "lblValidFrom"));
    form->addRow(CertificateTexts::ValidUntil, value(Q(r.validUntil), "lblValidUntil"));
    lblFingerprint = value(twoLines(r.fingerprint), "lblFingerprint");
    // A fixed-width font keeps the pairs of both lines, and of the earlier fingerprint below, in
    // the same columns.
    lblFingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    form->addRow(CertificateTexts::Fingerprint, lblFingerprint);
    if (changed) {
        auto* before = value(twoLines(r.previous), "lblTrustedBefore");
        before->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        form->addRow(CertificateTexts::TrustedBefore, before);
    }

    auto* buttons = new QDialogButtonBox(this);
    // Both trust buttons have the accept role, so the dialog result cannot tell them apart. Each
    // handler therefore sets m_answer before it calls accept().
    cmdTrustAlways = buttons->addButton(CertificateTexts::TrustAlways, QDialogButtonBox::AcceptRole);
    cmdTrustAlways->setObjectName(QStringLiteral("cmdTrustAlways"));
    cmdTrustThisTime =
        buttons->addButton(CertificateTexts::TrustThisTime, QDialogButtonBox::AcceptRole);
    cmdTrustThisTime->setObjectName(QStringLiteral("cmdTrustThisTime"));
    cmdCancel = buttons->addButton(CertificateTexts::Cancel, QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Nothing is trusted by a stray Enter: Cancel is the default.
    for (QPushButton* b : {cmdTrustAlways, cmdTrustThisTime})
        b->setAutoDefault(false);
    cmdCancel->setDefault(true);
    // Focus goes there as well, because Space presses whichever button has it.
    cmdCancel->setFocus();
    connect(cmdTrustAlways, &QPushButton::clicked, this, [this] {
        m_answer = TrustAlways;
        accept();
    });
    connect(cmdTrustThisTime, &QPushButton::clicked, this, [this] {
        m_answer = TrustThisTime;
        accept();
    });
    // reject() leaves m_answer at Cancel, and so do Esc and the title bar's close button.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QVBoxLayout(this);
    top->addWidget(lblHeading);
    top->addLayout(form);
    top->addWidget(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);
    // A word-wrapped label has no firm width of its own. One and a half fingerprint widths, 450
    // pixels for a fingerprint of 300, keeps the heading from becoming a tall, narrow column.
    lblHeading->setMinimumWidth(lblFingerprint->sizeHint().width() * 3 / 2);
}

bool AskAboutCertificate(QWidget* parent, const CertificateReport& report)
{
    // Asked in the middle of a connect: the busy pointer gives way while the user reads.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    ServerCertificate dialog(parent, report);
    dialog.exec();
    // Override cursors form a stack: this takes off the arrow pushed above and brings back the
    // caller's pointer. It comes before the first return, so no path leaves the arrow behind.
    QGuiApplication::restoreOverrideCursor();
    const ServerCertificate::Answer answer = dialog.answer();
    if (answer == ServerCertificate::Cancel)
        return false;
    // The two trust answers differ only in the file they go to.
    const std::string path =
        answer == ServerCertificate::TrustAlways ? TrustStorePath() : SessionTrustPath();
    // A failed write counts as a refusal, even for this time only: the user is told which file
    // failed and the caller gets false.
    if (TrustInFile(path, {report.host, report.port, report.fingerprint}))
        return true;
    MsgBox::exclaim(CertificateTexts::NotKept.arg(Q(path)), CertificateTexts::Caption);
    return false;
}
