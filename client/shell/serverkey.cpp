#include "client/shell/serverkey.h"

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

} // namespace

ServerKey::ServerKey(QWidget* parent, const HostKeyReport& r)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ServerKey"));
    UseProgramFont(this);
    setWindowTitle(ServerKeyTexts::Caption);
    setModal(true);
    const QString site = Q(r.host) + QLatin1Char(':') + QString::number(r.port);
    QString heading = ServerKeyTexts::Unknown(site);
    heading.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lblHeading = new QLabel(heading, this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    lblHeading->setWordWrap(true);

    auto* form = new QFormLayout;
    auto value = [this](const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    lblHost = value(Q(r.host), "lblHost");
    lblPort = value(QString::number(r.port), "lblPort");
    lblKeyType = value(Q(r.type), "lblKeyType");
    lblFingerprint = value(Q(r.fingerprint), "lblFingerprint");
    lblFingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    form->addRow(ServerKeyTexts::Host, lblHost);
    form->addRow(ServerKeyTexts::Port, lblPort);
    form->addRow(ServerKeyTexts::KeyType, lblKeyType);
    form->addRow(ServerKeyTexts::Fingerprint, lblFingerprint);

    auto* buttons = new QDialogButtonBox(this);
    cmdTrustAlways = buttons->addButton(ServerKeyTexts::TrustAlways, QDialogButtonBox::AcceptRole);
    cmdTrustAlways->setObjectName(QStringLiteral("cmdTrustAlways"));
    cmdTrustThisTime =
        buttons->addButton(ServerKeyTexts::TrustThisTime, QDialogButtonBox::AcceptRole);
    cmdTrustThisTime->setObjectName(QStringLiteral("cmdTrustThisTime"));
    cmdCancel = buttons->addButton(ServerKeyTexts::Cancel, QDialogButtonBox::RejectRole);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Nothing is trusted by a stray Enter: Cancel is the default.
    for (QPushButton* b : {cmdTrustAlways, cmdTrustThisTime})
        b->setAutoDefault(false);
    cmdCancel->setDefault(true);
    cmdCancel->setFocus();
    connect(cmdTrustAlways, &QPushButton::clicked, this, [this] {
        m_answer = TrustAlways;
        accept();
    });
    connect(cmdTrustThisTime, &QPushButton::clicked, this, [this] {
        m_answer = TrustThisTime;
        accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QVBoxLayout(this);
    top->addWidget(lblHeading);
    top->addLayout(form);
    top->addWidget(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);
    lblHeading->setMinimumWidth(lblFingerprint->sizeHint().width() * 3 / 2);
}

bool AskAboutServerKey(QWidget* parent, const HostKeyReport& report)
{
    // Asked in the middle of a connect: the busy pointer gives way while the user reads.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    ServerKey dialog(parent, report);
    dialog.exec();
    QGuiApplication::restoreOverrideCursor();
    const ServerKey::Answer answer = dialog.answer();
    if (answer == ServerKey::Cancel)
        return false;
    const std::string path =
        answer == ServerKey::TrustAlways ? KnownHostsPath() : SessionKnownHostsPath();
    if (TrustHostKeyInFile(path, report))
        return true;
    MsgBox::exclaim(ServerKeyTexts::NotKept.arg(Q(path)), ServerKeyTexts::Caption);
    return false;
}
