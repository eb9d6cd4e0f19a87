/*
 * Turns a screen name into the address, directory, user and password fields of an open site
 * dialog. The constructor looks that dialog up, lines itself up with it and suggests a name from
 * its password field; cmdOK_Click writes the results back. With no site dialog open, the window
 * belongs to the main window and OK only closes it.
 */
#include "client/shell/aol.h"

#include "client/shell/mainwindow.h"
#include "client/shell/sitedialog.h"
#include "client/shell/layout.h"
#include "client/shell/texts.h"
#include "client/shell/windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// One pass for each name, because allWidgets has no useful order: an "Add" is found before an
// "Edit" wherever it stands in the list. A dialog marked `skwUnloaded` is passed over, since a
// closed one can still exist as an object. Null when none is left.
SiteDialog* FindSiteDialog()
{
    for (const char* name : {"Add", "Edit"}) {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* d = qobject_cast<SiteDialog*>(w);
            if (d && d->objectName() == QLatin1String(name) &&
                !d->property("skwUnloaded").toBool())
                return d;
        }
    }
    return nullptr;
}

// The base class needs its parent before m_site can be set, hence the direct look-ups here.
AOL::AOL(Main& main)
    : QDialog(FindSiteDialog() ? static_cast<QWidget*>(FindSiteDialog()) : &main,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                  Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("AOL"));
    UseProgramFont(this);
    setWindowTitle(AOLTexts::Caption);
    setModal(true);
    m_site = FindSiteDialog();
    const float tpp = main.twipsPerPixel();
    auto place = [&](QWidget* w, float x, float y, float width, float height) {
        w->setGeometry(ToPixels(TwipsRect{x, y, width, height}, tpp));
    };
    auto* prompt = new QLabel(AOLTexts::ScreenName, this);
    prompt->move(ToPixels(120, tpp), ToPixels(90, tpp));
    prompt->adjustSize();
    txtScreenName = new QLineEdit(this);
    txtScreenName->setObjectName(QStringLiteral("txtScreenName"));
    place(txtScreenName, 120, 330, 2910, 300);
    cmd[0] = new QPushButton(AOLTexts::Cancel, this);
    cmd[0]->setObjectName(QStringLiteral("cmd(0)"));
    place(cmd[0], 780, 720, 1035, 315);
    cmd[1] = new QPushButton(AOLTexts::OK, this);
    cmd[1]->setObjectName(QStringLiteral("cmd(1)"));
    place(cmd[1], 1995, 720, 1035, 315);
    // With auto-default off, focus on Cancel does not make it the default button, and Enter in the
    // text field goes to OK.
    cmd[0]->setAutoDefault(false);
    cmd[1]->setAutoDefault(false);
    cmd[1]->setDefault(true);
    // Outer 3270 x 1455 as designed; the client area is what lies inside the frame.
    setFixedSize(ToPixels(3150, tpp), ToPixels(1110, tpp));

    connect(cmd[0], &QPushButton::clicked, this, &QDialog::reject);
    connect(cmd[1], &QPushButton::clicked, this, &AOL::cmdOK_Click);
    connect(txtScreenName, &QLineEdit::textChanged, this,
            [this](const QString& t) { cmd[1]->setEnabled(!t.isEmpty()); });

    if (m_site) {
        // Bottom right corner on the site dialog's bottom right corner.
        const QRect s = m_site->frameGeometry();
        const QSize outer(ToPixels(3270, tpp), ToPixels(1455, tpp));
        // QRect::right() is the last pixel inside, hence the + 1. A dialog at x 100 and 400 wide
        // has right() 499, so at 15 twips per pixel this window, 218 wide, goes to 500 - 218 =
        // 282.
        move(s.right() + 1 - outer.width(), s.bottom() + 1 - outer.height());
        const QString password = m_site->txtPassword->text();
        // A password of the form "joe@host" suggests "joe"; without an @ the field stays empty.
        const int at = password.indexOf(QLatin1Char('@'));
        if (at >= 0)
            txtScreenName->setText(password.left(at));
    }
    // Needed although textChanged is connected: an empty field that stays empty sends no signal,
    // and OK would stay enabled.
    cmd[1]->setEnabled(!txtScreenName->text().isEmpty());
}

void AOL::cmdOK_Click()
{
    const QString name = txtScreenName->text();
    if (name.isEmpty())
        return;
    // A typed address is cut at its first @: "joe@host" gives the directory "/joe" and a password
    // that starts with "joe@".
    const int at = name.indexOf(QLatin1Char('@'));
    const QString s = at >= 0 ? name.left(at) : name;
    if (m_site) {
        m_site->txtURL->setText(AOLTexts::AolMembersHost);
        m_site->txtDirectory->setText(QStringLiteral("/") + s);
        m_site->optClick(0);
        m_site->txtUserID->setText(QStringLiteral("anonymous"));
        m_site->txtPassword->setText(s + QStringLiteral("@") + AOLTexts::AolMailDomain);
    }
    // accept() hides the window without a close event, so the mark that closeEvent sets is set
    // here too.
    setProperty("skwUnloaded", true);
    accept();
}

void AOL::closeEvent(QCloseEvent* e)
{
    setProperty("skwUnloaded", true);
    QDialog::closeEvent(e);
}
