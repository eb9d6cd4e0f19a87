#include "client/shell/sitedialog.h"
#include "client/shell/sitedialoglayout.h"

#include "client/shell/aol.h"
#include "client/shell/mainwindow.h"
#include "client/shell/layout.h"
#include "client/shell/texts.h"
#include "common/paths.h"
#include "common/protect.h"
#include "inet/siteprotocol.h"
#include "inet/sitesecurity.h"
#include "platform/msgbox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace {

// Outer size as designed.
constexpr float DialogWidth = 4245;
constexpr float DialogHeight = 3765;
// The "Security" row added below the designed controls.
constexpr float SecurityRowHeight = 450;

// Only the Base role of a copied palette changes, so the box keeps its text and selection colours.
void setBoxColour(QLineEdit* box, Qt::GlobalColor colour)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, colour);
    box->setPalette(p);
}

} // namespace

SiteDialog::SiteDialog(Main& main, const char* formName, const QString& caption,
                       const QString& buttonText, const char* buttonName)
    : QDialog(&main, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      m_main(main)
{
    setObjectName(QLatin1String(formName));
    UseProgramFont(this);
    setWindowTitle(caption);
    setModal(true);
    const float tpp = main.twipsPerPixel();
    auto px = [tpp](float t) { return ToPixels(t, tpp); };
    auto place = [&](QWidget* w, float x, float y, float width, float height) {
        w->setGeometry(ToPixels(TwipsRect{x, y, width, height}, tpp));
    };
    auto label = [&](QWidget* parent, const QString& text, float x, float y) {
        auto* l = new QLabel(text, parent);
        l->move(px(x), px(y));
        l->adjustSize();
        return l;
    };
    auto box = [&](QWidget* parent, const char* name, float x, float y, float width) {
        auto* b = new QLineEdit(parent);
        b->setObjectName(QLatin1String(name));
        place(b, x, y, width, 300);
        b->installEventFilter(this);
        return b;
    };

    label(this, SiteDialogTexts::SiteName, 120, 90);
    txtSiteName = box(this, "txtSiteName", 120, 300, 3960);
    lblAOL = label(this, SiteDialogTexts::IfAOL, 3480, 90);
    lblAOL->setObjectName(QStringLiteral("lblAOL"));
    {
        QFont f = lblAOL->font();
        f.setUnderline(true);
        lblAOL->setFont(f);
        QPalette p = lblAOL->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
        lblAOL->setPalette(p);
        lblAOL->setCursor(Qt::PointingHandCursor);
        lblAOL->adjustSize();
        lblAOL->installEventFilter(this);
    }
    label(this, SiteDialogTexts::URL, 120, 660);
    txtURL = box(this, "txtURL", 120, 870, 3960);
    label(this, SiteDialogTexts::StartingDirectory, 120, 1230);
    label(this, SiteDialogTexts::Optional, 1500, 1230);
    txtDirectory = box(this, "txtDirectory", 120, 1440, 3960);
    lblUnix = label(this, SiteDialogTexts::Unix, 120, 1770);
    lblUnix->setObjectName(QStringLiteral("lblUnix"));
    {
        QPalette p = lblUnix->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        lblUnix->setPalette(p);
    }

    fraLogIn = new QGroupBox(SiteDialogTexts::LogInAs, this);
    fraLogIn->setObjectName(QStringLiteral("fraLogIn"));
    place(fraLogIn, 120, 1995, 3960, 900);
    opt[0] = new QRadioButton(SiteDialogTexts::User, fraLogIn);
    opt[0]->setObjectName(QStringLiteral("opt(0)"));
    place(opt[0], 120, 270, 1080, 255);
    opt[1] = new QRadioButton(SiteDialogTexts::Anonymous, fraLogIn);
    opt[1]->setObjectName(QStringLiteral("opt(1)"));
    place(opt[1], 120, 570, 1260, 255);
    label(fraLogIn, SiteDialogTexts::UserID, 1380, 270);
    txtUserID = box(fraLogIn, "txtUserID", 2160, 225, 1680);
    label(fraLogIn, SiteDialogTexts::Password, 1380, 585);
    txtPassword = box(fraLogIn, "txtPassword", 2160, 540, 1680);
    txtPassword->setEchoMode(QLineEdit::Password);

    cmdCancel = new QPushButton(SiteDialogTexts::Cancel, this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    place(cmdCancel, 1500, 2985, 1215, 345);
    cmdDefault = new QPushButton(buttonText, this);
    cmdDefault->setObjectName(QLatin1String(buttonName));
    place(cmdDefault, 2865, 2985, 1215, 345);
    // Enter anywhere in the dialog runs the default button, Escape cancels.
    cmdCancel->setAutoDefault(false);
    cmdDefault->setAutoDefault(false);
    cmdDefault->setDefault(true);

    // The security row sits below everything of the design, which keeps its places.
    lblSecurity = label(this, SiteDialogTexts::Security, 120, 3480);
    lblSecurity->setObjectName(QStringLiteral("lblSecurity"));
    cmbSecurity = new QComboBox(this);
    cmbSecurity->setObjectName(QStringLiteral("cmbSecurity"));
    for (const char* value : {SecurityIfOffered, SecurityRequired, SecurityNone})
        cmbSecurity->addItem(QString::fromLatin1(value));
    place(cmbSecurity, 1500, 3435, 2580, 330);
    lblSecurity->setBuddy(cmbSecurity);
    // The "Protocol" row below it: FTP or SFTP (a URL written "sftp://host" is SFTP).
    lblProtocol = label(this, SiteDialogTexts::Protocol, 120, 3480 + SecurityRowHeight);
    lblProtocol->setObjectName(QStringLiteral("lblProtocol"));
    cmbProtocol = new QComboBox(this);
    cmbProtocol->setObjectName(QStringLiteral("cmbProtocol"));
    for (const char* value : {ProtocolFtp, ProtocolSftp})
        cmbProtocol->addItem(QString::fromLatin1(value));
    place(cmbProtocol, 1500, 3435 + SecurityRowHeight, 2580, 330);
    lblProtocol->setBuddy(cmbProtocol);
    connect(cmbProtocol, &QComboBox::currentTextChanged, this, &SiteDialog::protocolChanged);
    connect(txtURL, &QLineEdit::textChanged, this, &SiteDialog::protocolChanged);
    // The rows below the buttons are filled before the buttons are pressed: Tab goes from
    // the password through Security and Protocol, then to Cancel and the default button.
    setTabOrder(txtPassword, cmbSecurity);
    setTabOrder(cmbSecurity, cmbProtocol);
    setTabOrder(cmbProtocol, cmdCancel);
    setTabOrder(cmdCancel, cmdDefault);

    setFixedSize(px(DialogWidth - 120), px(3435 + 2 * SecurityRowHeight));

    for (QLineEdit* b : {txtURL, txtUserID, txtPassword, txtDirectory})
        connect(b, &QLineEdit::textChanged, this, [this, b] { removeBlanks(b); });
    connect(txtDirectory, &QLineEdit::textChanged, this, &SiteDialog::directoryChanged);
    connect(opt[0], &QRadioButton::clicked, this, [this] { optClick(0); });
    connect(opt[1], &QRadioButton::clicked, this, [this] { optClick(1); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdDefault, &QPushButton::clicked, this, [this] { accept_Click(); });
    KeepTextsApart(*this);
}

// Centres the dialog on the site list box. The width difference is 2175 - 4245 = -2070, half of it
// -1035, so the left edge lands at 3120 - 1035 = 2085 twips from the window's. The outer minus the
// client height adds what the window's frame and bars take above the client area.
void SiteDialog::placeUnderSiteList()
{
    Main& m = m_main;
    const float cmbLeft = 3120, cmbWidth = 2175, lblLocalTop = 570;
    const long half = std::lround(std::nearbyint(cmbWidth - DialogWidth)) / 2;
    const float left = m.windowLeft() + cmbLeft + half;
    const WindowTwips w = m.windowTwips();
    const float top = m.windowTop() + lblLocalTop + (w.outerHeight - w.clientHeight);
    const float tpp = m.twipsPerPixel();
    move(ToPixels(left, tpp), ToPixels(top, tpp));
}

// Takes out one blank per call and relies on setText emitting textChanged to be called again for
// the next. Pasting "a b c" gives "ab c", and the nested call makes it "abc" before the outer
// setText returns.
void SiteDialog::removeBlanks(QLineEdit* box)
{
    const QString before = box->text();
    std::string text = before.toStdString();
    RemoveFirstBlank(text);
    const QString after = QString::fromStdString(text);
    // This ends the recursion: text without a blank comes back unchanged.
    if (after == before)
        return;
    const int blank = before.indexOf(QLatin1Char(' '));
    // The cursor is read before setText, which moves it to the end. A blank removed to its left
    // shifts it by one.
    int pos = box->cursorPosition();
    if (blank >= 0 && blank < pos)
        --pos;
    // Writing back is itself a change: the rule runs again until no blank is left.
    box->setText(after);
    // Nested calls may have shortened the text further: for "a b c" with the cursor at the end pos
    // is 4, but only 3 characters remain.
    box->setCursorPosition(std::min<int>(pos, box->text().size()));
}

void SiteDialog::protocolChanged()
{
    // An "sftp://" URL says which protocol it is; the Security row is FTP's alone (SSH
    // always encrypts).
    if (HasSftpScheme(txtURL->text().toStdString()) && cmbProtocol->currentText() != ProtocolSftp)
        cmbProtocol->setCurrentText(QString::fromLatin1(ProtocolSftp));
    const bool sftp = cmbProtocol->currentText() == QLatin1String(ProtocolSftp);
    lblSecurity->setEnabled(!sftp);
    cmbSecurity->setEnabled(!sftp);
}

// The default button stays disabled while the directory holds a backslash. Both accept_Click
// methods test that state again, so calling them directly does not get round it.
void SiteDialog::directoryChanged()
{
    const bool backslash = txtDirectory->text().contains(QLatin1Char('\\'));
    lblUnix->setVisible(backslash);
    cmdDefault->setEnabled(!backslash);
}

// Runs on the clicked signal, which setChecked does not emit, so checking an option from code does
// not come through here.
void SiteDialog::optClick(int index)
{
    if (m_loading)
        return;
    const bool user = index == 0;
    opt[index]->setChecked(true);
    txtUserID->setEnabled(user);
    txtPassword->setEnabled(user);
    setBoxColour(txtUserID, user ? Qt::white : Qt::lightGray);
    setBoxColour(txtPassword, user ? Qt::white : Qt::lightGray);
    // The object name decides: only in Add does choosing User move the focus to the user ID.
    if (user && objectName() == QLatin1String("Add"))
        txtUserID->setFocus();
}

bool SiteDialog::userSelected() const { return opt[0]->isChecked(); }

// Stops at the first failed check, shows its message and returns false; nothing has been stored by
// then. Edit passes its own row, so an unchanged name is not reported as a duplicate of itself,
// while Add's -1 matches no entry.
bool SiteDialog::checkEntries(int exceptRow)
{
    const QString name = txtSiteName->text();
    // An anonymous site needs its server too: without one it could never connect.
    if (name.isEmpty() || txtURL->text().isEmpty() ||
        (userSelected() && (txtUserID->text().isEmpty() || txtPassword->text().isEmpty()))) {
        MsgBox::exclaim(SiteDialogTexts::EntriesMissing, SiteDialogTexts::ErrorTitle);
        return false;
    }
    // size() counts UTF-16 units: 200 pass, 201 are refused, and a character outside the basic
    // plane counts as two.
    if (name.size() > SiteNameLimit) {
        MsgBox::exclaim(SiteDialogTexts::NameTooLong, SiteDialogTexts::ErrorTitle);
        return false;
    }
    // Case matters: "Home" and "home" are two sites. The placeholder counts too.
    for (int i = 0; i < m_main.cmb->count(); ++i) {
        if (i != exceptRow && m_main.cmb->itemText(i) == name) {
            MsgBox::exclaim(SiteDialogTexts::NotUnique(name), SiteDialogTexts::ErrorTitle);
            return false;
        }
    }
    if (txtURL->text().contains(QLatin1Char(' '))) {
        MsgBox::exclaim(SiteDialogTexts::NoSpaces, SiteDialogTexts::ErrorTitle);
        return false;
    }
    // A longer password would be saved but could never be read back whole.
    if (userSelected() && txtPassword->text().toUtf8().size() >
                              static_cast<qsizetype>(MaxStoredPasswordBytes)) {
        MsgBox::exclaim(SiteDialogTexts::PasswordTooLong, SiteDialogTexts::ErrorTitle);
        return false;
    }
    return true;
}

bool SiteDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == lblAOL && e->type() == QEvent::MouseButtonPress) {
        lblAOL_Click();
        // Returning true ends the event here, so the label does not handle the press as well.
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void SiteDialog::closeEvent(QCloseEvent* e)
{
    // Both accept_Click methods set the same property, so closing the window leaves the same mark
    // as storing does.
    setProperty("skwUnloaded", true);
    QDialog::closeEvent(e);
}

// ---- Add ----

Add::Add(Main& main)
    : SiteDialog(main, "Add", SiteDialogTexts::AddCaption, SiteDialogTexts::Save, "cmdSave")
{
    placeUnderSiteList();
    // A child widget appears with its parent unless hidden explicitly, and no text change has run
    // directoryChanged yet.
    lblUnix->hide();
    opt[0]->setChecked(true);
    m_loading = false;
}

bool Add::accept_Click()
{
    if (!cmdDefault->isEnabled() || !checkEntries(-1))
        return false;
    Main& m = m_main;
    if (m.placeholderShown()) {
        m.cmb->clear();
        m.cmdConnect->setEnabled(false);
    }
    if (txtDirectory->text().isEmpty())
        txtDirectory->setText(SiteDialogTexts::None);
    if (!userSelected()) {
        txtUserID->setText(SiteDialogTexts::Anonymous);
        txtPassword->setText(SiteDialogTexts::Anonymous);
    }
    const int n = m.cmb->count();
    m.sites.at(Name, n) = txtSiteName->text();
    m.sites.at(URL, n) = txtURL->text();
    m.sites.at(UserID, n) = txtUserID->text();
    m.sites.at(Password, n) = txtPassword->text();
    m.sites.at(RemotePath, n) = txtDirectory->text();
    m.sites.security(n) = cmbSecurity->currentText().toStdString();
    m.sites.protocol(n) = cmbProtocol->currentText().toStdString();
    m.cmb->addItem(txtSiteName->text());
    m.cmb->setCurrentIndex(n);
    m.refreshSiteLabels();
    setProperty("skwUnloaded", true);
    accept();
    return true;
}

void Add::lblAOL_Click()
{
    {
        AOL dialog(m_main);
        dialog.exec();
    }
    const QString password = txtPassword->text();
    const int at = password.indexOf(QLatin1Char('@'));
    if (txtSiteName->text().isEmpty() && at >= 0)
        txtSiteName->setText(password.left(at));
}

// ---- Edit ----

Edit::Edit(Main& main)
    : SiteDialog(main, "Edit", SiteDialogTexts::EditCaption, SiteDialogTexts::OK, "cmdOK")
{
    placeUnderSiteList();
    const int row = main.cmb->currentIndex();
    txtSiteName->setText(row >= 0 ? main.cmb->itemText(row) : QString());
    txtURL->setText(main.lblURL->text());
    if (row >= 0 && main.sites.validRow(row)) {
        txtDirectory->setText(main.sites.at(RemotePath, row));
        lblUnix->hide();
        if (main.sites.at(UserID, row) != SiteDialogTexts::Anonymous) {
            opt[0]->setChecked(true);
            txtUserID->setText(main.sites.at(UserID, row));
            txtPassword->setText(main.sites.at(Password, row));
        } else {
            opt[1]->setChecked(true);
        }
        cmbSecurity->setCurrentText(
            QString::fromStdString(SecurityValue(main.sites.security(row))));
        cmbProtocol->setCurrentText(
            QString::fromStdString(ProtocolValue(main.sites.protocol(row))));
    }
    m_loading = false;
}

bool Edit::accept_Click()
{
    Main& m = m_main;
    const int row = m.cmb->currentIndex();
    if (!cmdDefault->isEnabled() || row < 0 || !m.sites.validRow(row) || !checkEntries(row))
        return false;
    if (!userSelected()) {
        txtUserID->setText(SiteDialogTexts::Anonymous);
        txtPassword->setText(SiteDialogTexts::Anonymous);
    }
    m.sites.at(Name, row) = txtSiteName->text();
    m.sites.at(URL, row) = txtURL->text();
    m.sites.at(UserID, row) = txtUserID->text();
    m.sites.at(Password, row) = txtPassword->text();
    m.sites.at(RemotePath, row) = txtDirectory->text();
    m.sites.security(row) = cmbSecurity->currentText().toStdString();
    m.sites.protocol(row) = cmbProtocol->currentText().toStdString();
    m.cmb->setItemText(row, txtSiteName->text());
    m.refreshSiteLabels();
    m.SaveSettings();
    setProperty("skwUnloaded", true);
    accept();
    return true;
}

// Unlike Add, this derives no site name, since an entry being edited already has one.
void Edit::lblAOL_Click()
{
    AOL dialog(m_main);
    dialog.exec();
}
