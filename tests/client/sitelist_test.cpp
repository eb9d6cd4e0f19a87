// The site list and the Add, Edit and AOL dialogs: typing rules, checks, messages.
#include "client/shell/aol.h"
#include "client/shell/sitedialog.h"
#include "tests/client/clientfixture.h"
#include "tests/support/qt/qttestmain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using SiteList = ClientTest;

namespace {

// Setting the text raises the same change signal as typing, so the dialog's rules, such as
// dropping blanks, also apply to values filled in here.
void fill(SiteDialog& d, const QString& name, const QString& url, const QString& user,
          const QString& password, const QString& dir)
{
    d.txtSiteName->setText(name);
    d.txtURL->setText(url);
    d.txtUserID->setText(user);
    d.txtPassword->setText(password);
    d.txtDirectory->setText(dir);
}

// Runs fn on the modal dialog that the next exec() opens.
void OnNextModal(std::function<void(QWidget*)> fn)
{
    // exec() does not return until the dialog closes, so the work has to be set up beforehand. The
    // timer keeps firing inside the dialog's own event loop and looks every 5 ms for a modal
    // widget; call this before the code that opens the dialog.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // Both captures are copies, because this function has returned long before the timer fires.
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before fn runs: fn may process events itself, and a running timer would then
            // call it a second time.
            timer->stop();
            // Deleting the timer right here would destroy the connected lambda while it is still
            // running, so the deletion is left to the event loop.
            timer->deleteLater();
            fn(w);
        }
    });
    timer->start();
}

} // namespace

TEST_F(SiteList, BlanksVanishAsTypedAndOnPaste)
{
    Main& m = start();
    Add d(m);
    d.txtURL->setFocus();
    // The keys arrive one by one, so this also checks that the cursor stays at the end after the
    // blank is dropped: "ex" must follow the dot in order.
    QTest::keyClicks(d.txtURL, QStringLiteral("ftp. ex"));
    EXPECT_EQ(d.txtURL->text(), QStringLiteral("ftp.ex"));
    // A paste arrives as one change.
    d.txtUserID->insert(QStringLiteral("  jo  hn "));
    EXPECT_EQ(d.txtUserID->text(), QStringLiteral("john"));
    d.txtPassword->setText(QStringLiteral("a b c"));
    EXPECT_EQ(d.txtPassword->text(), QStringLiteral("abc"));
    d.txtDirectory->setText(QStringLiteral("/my dir"));
    EXPECT_EQ(d.txtDirectory->text(), QStringLiteral("/mydir"));
    // The site name keeps its blanks.
    d.txtSiteName->setText(QStringLiteral("My Site"));
    EXPECT_EQ(d.txtSiteName->text(), QStringLiteral("My Site"));
}

TEST_F(SiteList, BackslashWarnsAndBlocksSaveUntilRemoved)
{
    Main& m = start();
    Add d(m);
    // The dialog is never shown, so isVisible() would be false in any case. isHidden() tells
    // whether the label itself was hidden.
    EXPECT_TRUE(d.lblUnix->isHidden());
    d.txtDirectory->setText(QStringLiteral("\\pub"));
    EXPECT_FALSE(d.lblUnix->isHidden());
    EXPECT_FALSE(d.cmdDefault->isEnabled());
    // Unlike a blank, a backslash is not taken out; the text stays as typed and only saving is
    // blocked.
    EXPECT_EQ(d.txtDirectory->text(), QStringLiteral("\\pub"));
    d.txtDirectory->setText(QStringLiteral("/pub"));
    EXPECT_TRUE(d.lblUnix->isHidden());
    EXPECT_TRUE(d.cmdDefault->isEnabled());
}

TEST_F(SiteList, AddChecksAndStoresTheSite)
{
    Main& m = start();
    struct Case {
        const char* what;
        QString name, url, user, password;
        bool anonymous;
        QString message;
    };
    // Each row spoils one thing, so the message can be traced to it. The anonymous row shows that
    // this choice makes up for a missing user and password but not for a missing URL.
    const Case refused[] = {
        {"no name", "", "h", "u", "p", false, SiteDialogTexts::EntriesMissing},
        {"no password", "S", "h", "u", "", false, SiteDialogTexts::EntriesMissing},
        {"no URL", "S", "", "u", "p", false, SiteDialogTexts::EntriesMissing},
        {"anonymous without URL", "S", "", "", "", true, SiteDialogTexts::EntriesMissing},
        {"the placeholder's name", SiteListTexts::Placeholder, "h", "u", "p", false,
         SiteDialogTexts::NotUnique(SiteListTexts::Placeholder)},
        // 201 characters, 401 bytes: the limit is what the settings file can give back.
        {"a password over the limit", "S", "h", "u", QString(200, QChar(0xE9)) + "x", false,
         SiteDialogTexts::PasswordTooLong},
    };
    for (const Case& c : refused) {
        // Emptied in each round so that exactly one message can be asked for.
        boxes.clear();
        Add d(m);
        fill(d, c.name, c.url, c.user, c.password, QString());
        if (c.anonymous)
            d.opt[1]->click();
        EXPECT_FALSE(d.accept_Click()) << c.what;
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].text, c.message) << c.what;
        EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
        EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
        // No refused site may reach the list. The later checks for row 0 rely on this too.
        EXPECT_TRUE(m.placeholderShown()) << c.what;
    }

    boxes.clear();
    {
        Add d(m);
        fill(d, QStringLiteral("Home"), QStringLiteral("ftp.home"), QStringLiteral("jo"),
             QStringLiteral("pw"), QString());
        EXPECT_TRUE(d.accept_Click());
    }
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(m.cmb->count(), 1);
    EXPECT_EQ(m.cmb->currentIndex(), 0);
    // An empty directory is stored by Add as the word "none".
    EXPECT_EQ(m.sites.at(RemotePath, 0), QStringLiteral("none"));
    EXPECT_EQ(m.lblURL->text(), QStringLiteral("ftp.home"));
    EXPECT_EQ(m.lblUserID->text(), QStringLiteral("jo"));
    // The password "pw" has two characters and the label shows eight stars, so the mask does not
    // give away the length.
    EXPECT_EQ(m.lblPassword->text(), QStringLiteral("********"));

    // Names differing in case are two sites; the same name is refused.
    {
        Add d(m);
        fill(d, QStringLiteral("home"), QStringLiteral("h2"), {}, {}, {});
        d.opt[1]->click();
        // The anonymous choice locks the user field, and the stored row gets "Anonymous" as both
        // user and password.
        EXPECT_FALSE(d.txtUserID->isEnabled());
        EXPECT_TRUE(d.accept_Click());
    }
    EXPECT_EQ(m.sites.at(UserID, 1), QStringLiteral("Anonymous"));
    EXPECT_EQ(m.sites.at(Password, 1), QStringLiteral("Anonymous"));
    {
        Add d(m);
        fill(d, QStringLiteral("Home"), QStringLiteral("h3"), QStringLiteral("u"),
             QStringLiteral("p"), {});
        EXPECT_FALSE(d.accept_Click());
        EXPECT_EQ(boxes.back().text, SiteDialogTexts::NotUnique(QStringLiteral("Home")));
    }
    EXPECT_EQ(m.cmb->count(), 2);
}

TEST_F(SiteList, DropDownOnTheEmptyListOpensAddAndEnablesConnect)
{
    Main& m = start();
    EXPECT_FALSE(m.cmdConnect->isEnabled());
    // Set up before showPopup(), because that call opens the Add dialog and waits for it.
    OnNextModal([](QWidget* w) {
        auto* d = qobject_cast<Add*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Add Site"));
        fill(*d, QStringLiteral("New"), QStringLiteral("ftp.new"), QStringLiteral("u"),
             QStringLiteral("p"), QStringLiteral("/x"));
        // Return in a text field presses the dialog's default button, so this saves without a
        // click.
        QTest::keyClick(d->txtSiteName, Qt::Key_Return);
    });
    m.show();
    m.cmb->showPopup();
    // The focus goes to the local folder tree; the list does not open over it.
    EXPECT_FALSE(m.cmb->popupOpen());
    // The cast gives both sides the same pointer type for the comparison.
    EXPECT_EQ(m.focusWidget(), static_cast<QWidget*>(m.TView1));
    m.cmb->hidePopup();
    // The new site takes the placeholder's position instead of joining it, so the count is still
    // one.
    ASSERT_EQ(m.cmb->count(), 1);
    EXPECT_EQ(m.cmb->itemText(0), QStringLiteral("New"));
    EXPECT_EQ(m.cmb->currentIndex(), 0);
    EXPECT_TRUE(m.cmdConnect->isEnabled());
    EXPECT_EQ(m.sites.at(RemotePath, 0), QStringLiteral("/x"));
}

TEST_F(SiteList, LabelsFollowTheEntryTheKeyboardMovesToInTheOpenList)
{
    Main& m = start();
    addSite(m, "A", "a.host", "ua", "pa", "/a");
    // B has no password, so its label must be empty rather than show the mask.
    addSite(m, "B", "b.host", "ub", "", "/b");
    m.cmb->setCurrentIndex(0);
    m.show();
    m.cmb->showPopup();
    ASSERT_TRUE(m.cmb->popupOpen());
    // The key goes to the list's view, as an open list gets the keys. It moves the highlight only;
    // the combo box's own index stays at 0 until an entry is chosen.
    QTest::keyClick(m.cmb->view(), Qt::Key_Down);
    // The labels follow the highlight a little later, not within the key press, so this check
    // waits. Once the URL has changed, the other labels can be read directly.
    EXPECT_EVENTUALLY_EQ(m.lblURL->text(), QStringLiteral("b.host"));
    EXPECT_EQ(m.lblUserID->text(), QStringLiteral("ub"));
    EXPECT_TRUE(m.lblPassword->text().isEmpty());
    // Closed without choosing: the labels go back to the entry still selected.
    m.cmb->hidePopup();
    // Waits until the timer has stopped, so that the labels are read in their final state.
    EXPECT_EVENTUALLY(!m.tmrCombo->isActive());
    EXPECT_EQ(m.cmb->currentIndex(), 0);
    EXPECT_EQ(m.lblURL->text(), QStringLiteral("a.host"));
}

TEST_F(SiteList, AddRefusedAtFiftySites)
{
    Main& m = start();
    // Fills the table to its last row; the numbers serve as names because names must be unique.
    for (int i = 0; i < SiteTable::Sites; ++i)
        addSite(m, QString::number(i), QStringLiteral("h"), QStringLiteral("u"),
                QStringLiteral("p"), QStringLiteral("none"));
    // At the limit the message comes in place of the dialog, so no handler for a modal dialog is
    // set up here.
    m.AddNewItem();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, SiteListTexts::ListFull);
    EXPECT_EQ(m.cmb->count(), SiteTable::Sites);
}

TEST_F(SiteList, RemovingTheMiddleOfThreeKeepsEveryField)
{
    Main& m = start();
    addSite(m, "A", "a.host", "ua", "pa", "/a");
    addSite(m, "B", "b.host", "ub", "pb", "/b");
    addSite(m, "C", "c.host", "uc", "pc", "/c");
    m.cmb->setCurrentIndex(1);
    // Cancel first: the question must name the selected site, and the list must stay at three.
    answer = [](const MsgBox::Call&) { return MsgBox::AnsCancel; };
    m.RemoveSelectedItem();
    EXPECT_EQ(boxes.back().text, QStringLiteral("Remove B?"));
    EXPECT_EQ(boxes.back().title, QStringLiteral("Remove?"));
    EXPECT_EQ(boxes.back().buttons, MsgBox::OKCancel);
    EXPECT_EQ(m.cmb->count(), 3);

    // Clearing the handler returns to the fixture's default answer, which lets the removal go
    // ahead.
    answer = {};
    m.RemoveSelectedItem();
    ASSERT_EQ(m.cmb->count(), 2);
    EXPECT_EQ(m.cmb->itemText(0), QStringLiteral("A"));
    EXPECT_EQ(m.cmb->itemText(1), QStringLiteral("C"));
    // The index stays 1, but that position now belongs to C, which moved up from 2.
    EXPECT_EQ(m.cmb->currentIndex(), 1);
    const QString a[] = {"A", "a.host", "ua", "pa", "/a"};
    const QString c[] = {"C", "c.host", "uc", "pc", "/c"};
    // Every field must move together, or C would end up with parts of B. Row 2, where C stood
    // before, has to be empty in all fields.
    for (int f = 0; f < SiteTable::Fields; ++f) {
        EXPECT_EQ(m.sites.at(f, 0), a[f]);
        EXPECT_EQ(m.sites.at(f, 1), c[f]);
        EXPECT_TRUE(m.sites.at(f, 2).isEmpty());
    }
    EXPECT_EQ(m.lblURL->text(), QStringLiteral("c.host"));

    // Removing the last entry selects the one before it.
    m.RemoveSelectedItem();
    EXPECT_EQ(m.cmb->currentIndex(), 0);
    EXPECT_EQ(m.lblURL->text(), QStringLiteral("a.host"));
}

TEST_F(SiteList, RemovingTheOnlySiteRestoresThePlaceholder)
{
    Main& m = start();
    addSite(m, "Only", "h", "u", "p", "none");
    m.RemoveSelectedItem();
    EXPECT_TRUE(m.placeholderShown());
    EXPECT_EQ(m.cmb->currentIndex(), 0);
    EXPECT_FALSE(m.cmdConnect->isEnabled());
    EXPECT_TRUE(m.lblURL->text().isEmpty());

    // The removal above asked its own question, which was recorded; without clearing, the count
    // below would include it.
    boxes.clear();
    m.RemoveSelectedItem();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, SiteListTexts::NothingToRemove);

    // The edit label's menu: Edit and Remove stay as they were on the placeholder,
    // Add is always on.
    m.enableSiteListItems();
    EXPECT_TRUE(m.zAddNewItem->isEnabled());
}

TEST_F(SiteList, EditStoresTheRowAndWritesTheFile)
{
    Main& m = start();
    addSite(m, "A", "a.host", "ua", "pa", "/a");
    addSite(m, "B", "b.host", "Anonymous", "Anonymous", "none");
    m.cmb->setCurrentIndex(1);
    {
        // The dialog loads the row selected in the combo box, so the selection has to be set
        // before it is built.
        Edit d(m);
        EXPECT_EQ(d.txtSiteName->text(), QStringLiteral("B"));
        EXPECT_EQ(d.txtURL->text(), QStringLiteral("b.host"));
        // A stored user "Anonymous" is shown as the chosen option, with the user field left empty.
        EXPECT_TRUE(d.opt[1]->isChecked());
        EXPECT_TRUE(d.txtUserID->text().isEmpty());
        // Renaming to the other site's name is refused; keeping its own is not.
        d.txtSiteName->setText(QStringLiteral("A"));
        EXPECT_FALSE(d.accept_Click());
        d.txtSiteName->setText(QStringLiteral("B2"));
        d.txtDirectory->clear();
        // Leaves the anonymous choice, so that the user and password typed next are what gets
        // stored.
        d.opt[0]->click();
        d.txtUserID->setText(QStringLiteral("bob"));
        d.txtPassword->setText(QStringLiteral("pw"));
        EXPECT_TRUE(d.accept_Click());
    }
    EXPECT_EQ(m.cmb->itemText(1), QStringLiteral("B2"));
    EXPECT_EQ(m.sites.at(UserID, 1), QStringLiteral("bob"));
    // Edit keeps an empty directory empty, whereas Add turns it into "none".
    EXPECT_EQ(m.sites.at(RemotePath, 1), QString());
    EXPECT_EQ(m.lblUserID->text(), QStringLiteral("bob"));
    // SaveSettings() is not called in this test: accepting the edit writes the file itself.
    EXPECT_EQ(read("Item 1", "Name"), "B2");
    EXPECT_EQ(read("Item 1", "UserID"), "bob");

    // Without a selection there is no row to edit.
    boxes.clear();
    // An index of -1 means that no entry is selected.
    m.cmb->setCurrentIndex(-1);
    m.EditSelectedItem();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, SiteListTexts::SelectToEdit);
}

TEST_F(SiteList, AolHelperFillsTheSiteDialog)
{
    Main& m = start();
    Add d(m);
    d.show();
    // Starts from the anonymous choice to show that the AOL dialog switches it back and unlocks
    // the user field.
    d.opt[1]->click();
    {
        // The AOL dialog is given only the main window, yet its values land in the site dialog d.
        AOL aol(m);
        EXPECT_FALSE(aol.cmd[1]->isEnabled());
        // Only the part before "@" counts: "jo@somewhere" leads to the directory "/jo" and to a
        // password of "jo@" plus the mail domain.
        aol.txtScreenName->setText(QStringLiteral("jo@somewhere"));
        EXPECT_TRUE(aol.cmd[1]->isEnabled());
        aol.cmdOK_Click();
    }
    EXPECT_EQ(d.txtURL->text(), AOLTexts::AolMembersHost);
    EXPECT_EQ(d.txtDirectory->text(), QStringLiteral("/jo"));
    EXPECT_TRUE(d.opt[0]->isChecked());
    EXPECT_TRUE(d.txtUserID->isEnabled());
    EXPECT_EQ(d.txtUserID->text(), QStringLiteral("anonymous"));
    EXPECT_EQ(d.txtPassword->text(), QStringLiteral("jo@") + AOLTexts::AolMailDomain);

    // "If AOL" in Add: an empty site name becomes the part before "@"; the next AOL
    // dialog starts with that screen name.
    OnNextModal([](QWidget* w) {
        auto* aol = qobject_cast<AOL*>(w);
        ASSERT_NE(aol, nullptr);
        EXPECT_EQ(aol->txtScreenName->text(), QStringLiteral("jo"));
        aol->cmd[0]->click();
    });
    d.lblAOL_Click();
    EXPECT_EQ(d.txtSiteName->text(), QStringLiteral("jo"));

    // Cancelled with a password without "@": the name stays as it was.
    d.txtSiteName->clear();
    // Without an "@" there is no part to take as a name. The URL checked last is still the one
    // filled in by the first AOL dialog.
    d.txtPassword->setText(QStringLiteral("plain"));
    OnNextModal([](QWidget* w) { qobject_cast<AOL*>(w)->reject(); });
    d.lblAOL_Click();
    EXPECT_TRUE(d.txtSiteName->text().isEmpty());
    EXPECT_EQ(d.txtURL->text(), AOLTexts::AolMembersHost);
}

TEST_F(SiteList, TheEditLabelStandsAfterTheSiteListLabelsText)
{
    Main& m = start();
    const QLabel* caption = m.lblSiteList;
    // The end of the text is measured with the font, since the label may be wider than its text
    // and its right edge would then say nothing about the gap.
    const int textEnd = caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
    EXPECT_GT(m.lblEditList->x(), textEnd);
    EXPECT_LT(m.lblEditList->geometry().right(), m.lblURLPrompt->x());
}

TEST_F(SiteList, ALongSiteNameIsElidedInTheDropDownAndTooLongOneRefused)
{
    Main& m = start();
    // A narrow window, so that a name of 200 characters can't fit and the list has to shorten it.
    m.resize(700, 500);
    m.show();
    // A long name is taken and shown elided within the window.
    const QString longName = QStringLiteral("Site ") + QString(195, QLatin1Char('x'));
    // Capturing by reference works because AddNewItem() returns only after the dialog has closed,
    // while the locals are still alive.
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<Add*>(w);
        ASSERT_NE(d, nullptr);
        fill(*d, longName, QStringLiteral("ftp.long"), QStringLiteral("u"), QStringLiteral("p"),
             QString());
        d->cmdDefault->click();
    });
    m.AddNewItem();
    ASSERT_EQ(m.cmb->count(), 1);
    EXPECT_EQ(m.cmb->itemText(0), longName);
    m.cmb->showPopup();
    ASSERT_TRUE(m.cmb->popupOpen());
    // The open list is a window of its own, so its geometry is in screen coordinates like that of
    // the main window, and the edges can be compared directly.
    const QRect popup = m.cmb->view()->window()->geometry();
    EXPECT_LE(popup.width(), m.width());
    EXPECT_GE(popup.left(), m.geometry().left());
    EXPECT_LE(popup.right(), m.geometry().right());
    EXPECT_EQ(m.cmb->view()->textElideMode(), Qt::ElideMiddle);
    m.cmb->hidePopup();

    // One character more than a name may have is refused with a message; the dialog
    // stays open with what was typed.
    const QString tooLong = QString(SiteNameLimit + 1, QLatin1Char('y'));
    // Has to be recorded inside the handler, since the dialog is closed by the time AddNewItem()
    // returns.
    bool stillOpen = false;
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<Add*>(w);
        ASSERT_NE(d, nullptr);
        fill(*d, tooLong, QStringLiteral("ftp.y"), QStringLiteral("u"), QStringLiteral("p"),
             QString());
        d->cmdDefault->click();
        stillOpen = d->isVisible() && d->txtSiteName->text() == tooLong;
        // The refused dialog is still open and has to be closed by hand, or AddNewItem() would
        // never return.
        d->reject();
    });
    m.AddNewItem();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(m.cmb->count(), 1);
    // Checked first because back() on an empty list is undefined.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, SiteDialogTexts::NameTooLong);
    EXPECT_EQ(boxes.back().title, QStringLiteral("Error"));
}
