// The settings file: defaults from nothing, a full round trip, the site list's rules
// and the place of a window saved off the screen.
#include "client/shell/serverlog.h"
#include "common/protect.h"
#include "tests/client/clientfixture.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>

#include <regex>
#include <unistd.h>

namespace {

// Converts the primary screen's full pixel size with the window's own factor, so the result can be
// compared directly with window positions in twips.
QSizeF ScreenTwips(const Main& m)
{
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    return QSizeF(g.width() * m.twipsPerPixel(), g.height() * m.twipsPerPixel());
}

// The section names of an INI text, in file order.
std::vector<std::string> Sections(const std::string& text)
{
    std::vector<std::string> out;
    // The multiline flag lets ^ and $ match at every line; without it only a header alone in the
    // text would match. Group 1 leaves out the brackets, so "[Item 0]" gives "Item 0".
    const std::regex header(R"(^\[([^\]]*)\]\s*$)", std::regex::multiline);
    // The iterator keeps references into the text and the regex, so both must outlive the loop;
    // that is why the regex is a named local.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), header);
         it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

} // namespace

using Settings = ClientTest;

TEST_F(Settings, NoFileGivesEveryDefault)
{
    Main& m = start();
    const QSizeF screen = ScreenTwips(m);
    // The tolerance of 15 twips equals one pixel at 96 pixels per inch (1440 / 96), which leaves
    // room for rounding to whole pixels.
    EXPECT_NEAR(m.windowWidth(), 9120, 15);
    EXPECT_NEAR(m.windowHeight(), 6840, 15);
    // The place comes from 9720 by 6480, not from the size checked above. On a 1920 pixel wide
    // screen at 15 twips per pixel: 28800 - 9720 = 19080, halved to 9540. The cast comes before
    // the division, so an odd difference is cut to a whole twip.
    EXPECT_NEAR(m.windowLeft(), static_cast<long>(std::nearbyint(screen.width() - 9720)) / 2, 15);
    EXPECT_NEAR(m.windowTop(), static_cast<long>(std::nearbyint(screen.height() - 6480)) / 2, 15);
    // The dividers start as shares of the window: 0.43 of 9120 is about 3922 and 0.47 of 6840
    // about 3215.
    EXPECT_NEAR(m.layout.picVertical.left, 0.43 * m.windowWidth(), 1);
    EXPECT_NEAR(m.layout.picHorizontal.top, 0.47 * m.windowHeight(), 1);
    for (QAction* a : {m.zConfirmUD, m.zConfirmDelete, m.zConfirmOW, m.zToLCase})
        EXPECT_TRUE(a->isChecked()) << a->objectName().toStdString();
    // Column widths in twips, three for each list. Index 4, for example, is column 1 of ListView2
    // and expects 900.
    const int widths[] = {2100, 870, 1890, 2130, 900, 1815};
    for (int i = 0; i < 6; ++i) {
        QTreeWidget* list = i < 3 ? m.ListView1 : m.ListView2;
        EXPECT_NEAR(list->header()->sectionSize(i % 3) * m.twipsPerPixel(), widths[i], 15) << i;
    }
    EXPECT_EQ(m.lblLocalPath->text(), QDir::currentPath());

    ServerLog& log = m.serverLog();
    EXPECT_NEAR(log.width(), 4560, 15);
    EXPECT_NEAR(log.height(), 3420, 15);
    // The log starts in the bottom right corner, so its left edge is the screen width less its own
    // width: 28800 - 4560 = 24240 on a screen 28800 twips wide.
    EXPECT_NEAR(log.left(), screen.width() - 4560, 15);
    EXPECT_NEAR(log.top(), screen.height() - 3420, 15);
    EXPECT_TRUE(log.isVisible());
    EXPECT_TRUE(m.zServerLog->isChecked());

    // The placeholder is a real entry of the combo box, so an empty site list still counts one and
    // has index 0 selected. Connect is what tells the two states apart.
    ASSERT_EQ(m.cmb->count(), 1);
    EXPECT_EQ(m.cmb->itemText(0), SiteListTexts::Placeholder);
    EXPECT_EQ(m.cmb->currentIndex(), 0);
    EXPECT_FALSE(m.cmdConnect->isEnabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Settings, SavedStateComesBackAndSectionsKeepTheirSequence)
{
    // The folder has to exist until the second start, because a saved path that is gone is
    // replaced by the current folder.
    TempTree local;
    // The longest password the site dialogs take comes back whole.
    const QString longest = QStringLiteral("s3cret pass") + QString(194, QChar(0xE9)) + "!";
    // The text before the accented letters has 11 bytes, each of the 194 letters takes two in
    // UTF-8 and the "!" adds one: 11 + 388 + 1 = 400. The check stops the test if the limit
    // changes and this password no longer sits exactly on it.
    ASSERT_EQ(longest.toUtf8().size(), static_cast<qsizetype>(MaxStoredPasswordBytes));
    {
        Main& m = start();
        m.setWindowLeft(600);
        m.setWindowTop(450);
        m.setWindowWidth(8100);
        m.setWindowHeight(6000);
        m.layout.picVertical.left = 2700;
        m.layout.picHorizontal.top = 3000;
        m.ListView1->header()->resizeSection(0, 200);
        m.ListView2->header()->resizeSection(2, 90);
        m.lblLocalPath->setText(QString::fromStdString(local.path()));
        m.zConfirmDelete->setChecked(false);
        m.zToLCase->setChecked(false);
        m.serverLog().setSize(3000, 2400);
        m.serverLog().setPlace(1500, 1200);
        // Hidden after being sized and placed: a log that is not visible must still save both.
        m.serverLog().hide();
        addSite(m, QStringLiteral("Home"), QStringLiteral("ftp.home.test"), QStringLiteral("jo"),
                longest, QStringLiteral("/pub"));
        addSite(m, QStringLiteral("Work"), QStringLiteral("10.0.0.1"), QStringLiteral("Anonymous"),
                QStringLiteral("Anonymous"), QStringLiteral("none"));
        // Selects the second site so that a restored index of 1 can't be mistaken for a default of
        // 0.
        m.cmb->setCurrentIndex(1);
        m.SaveSettings();
    }
    const std::string text = ini();
    // Comparing the whole vector checks the order and also that no section is doubled or added.
    EXPECT_EQ(Sections(text), (std::vector<std::string>{"Site List", "SkerrowFTP", "Item 0",
                                                        "Item 1", "ServerLog"}));
    // The password never reaches the file in the clear.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // rfind with position 0 can only match at the start, so this is a "begins with" test.
    EXPECT_EQ(read("Item 0", "Password").rfind(ProtectedMarker, 0), 0u);
    EXPECT_EQ(read("Site List", "Names"), "2");
    // Numbers are written with a place for the sign: a blank before 2 and 0, a minus in -1. A
    // checked switch is stored as -1, an unchecked one as 0. These searches use the raw text
    // because read() returned the count without its blank.
    EXPECT_NE(text.find("Names= 2"), std::string::npos);
    EXPECT_NE(text.find("Confirm Delete= 0"), std::string::npos);
    EXPECT_NE(text.find("Confirm UDLoad=-1"), std::string::npos);

    Main& m = start();
    EXPECT_NEAR(m.windowLeft(), 600, 15);
    EXPECT_NEAR(m.windowTop(), 450, 15);
    EXPECT_NEAR(m.windowWidth(), 8100, 15);
    EXPECT_NEAR(m.windowHeight(), 6000, 15);
    EXPECT_NEAR(m.layout.picVertical.left, 2700, 20);
    EXPECT_NEAR(m.layout.picHorizontal.top, 3000, 20);
    // The columns were set in pixels and are compared in pixels, so they must match exactly,
    // unlike the positions in twips.
    EXPECT_EQ(m.ListView1->header()->sectionSize(0), 200);
    EXPECT_EQ(m.ListView2->header()->sectionSize(2), 90);
    EXPECT_EQ(m.lblLocalPath->text(), QString::fromStdString(local.path()));
    EXPECT_TRUE(m.zConfirmUD->isChecked());
    EXPECT_FALSE(m.zConfirmDelete->isChecked());
    EXPECT_TRUE(m.zConfirmOW->isChecked());
    EXPECT_FALSE(m.zToLCase->isChecked());
    EXPECT_NEAR(m.serverLog().width(), 3000, 15);
    EXPECT_NEAR(m.serverLog().left(), 1500, 15);
    EXPECT_FALSE(m.serverLog().isVisible());
    EXPECT_FALSE(m.zServerLog->isChecked());
    ASSERT_EQ(m.cmb->count(), 2);
    EXPECT_EQ(m.cmb->currentIndex(), 1);
    EXPECT_TRUE(m.cmdConnect->isEnabled());
    // The loop uses the field number as index into these arrays, so their order must be that of
    // the table's fields: name, URL, user, password, remote path.
    const QString row0[] = {"Home", "ftp.home.test", "jo", longest, "/pub"};
    const QString row1[] = {"Work", "10.0.0.1", "Anonymous", "Anonymous", "none"};
    for (int f = 0; f < SiteTable::Fields; ++f) {
        EXPECT_EQ(m.sites.at(f, 0), row0[f]) << f;
        EXPECT_EQ(m.sites.at(f, 1), row1[f]) << f;
    }
    // The labels must follow the restored selection, the second site, without anyone touching the
    // combo box.
    EXPECT_EQ(m.lblURL->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(m.lblPassword->text(), SiteListTexts::PasswordMask);
}

TEST_F(Settings, NamesAndIndexRules)
{
    struct Case
    {
        const char* name;
        // Raw lines placed under the [Site List] header. Each must end with a line break, or the
        // next section header would not start its own line.
        const char* siteList;
        QStringList entries;
        int selected;
        bool connect;
    };
    // Both site sections are in the file in every case, so the number of entries read depends on
    // Names and not on the sections found.
    const std::string site0 = "[Item 0]\nName=A\nURL=a.test\n";
    const std::string site1 = "[Item 1]\nName=B\nURL=b.test\n";
    // Only the exact texts "0" and "Error", or a missing key, bring the placeholder; "00" gives an
    // empty list instead. An index of -1 selects the first entry, while a missing one or one past
    // the end selects nothing. Connect is off just where the placeholder stands, whatever the
    // selection is.
    const Case cases[] = {
        {"blank zero", "Names= 0\n", {SiteListTexts::Placeholder}, 0, false},
        {"absent", "", {SiteListTexts::Placeholder}, 0, false},
        {"Error", "Names=Error\n", {SiteListTexts::Placeholder}, 0, false},
        {"double zero", "Names=00\n", {}, -1, true},
        {"index -1", "Names= 2\nindex=-1\n", {"A", "B"}, 0, true},
        {"index 1", "Names= 2\nindex= 1\n", {"A", "B"}, 1, true},
        {"no index", "Names= 2\n", {"A", "B"}, -1, true},
        {"index past end", "Names= 2\nindex= 5\n", {"A", "B"}, -1, true},
        {"fewer names", "Names= 1\nindex= 0\n", {"A"}, 0, true},
    };
    for (const Case& c : cases) {
        writeIni("[Site List]\n" + std::string(c.siteList) + site0 + site1);
        Main& m = start();
        QStringList entries;
        // Collecting the texts first lets one comparison cover count, order and wording.
        for (int i = 0; i < m.cmb->count(); ++i)
            entries << m.cmb->itemText(i);
        EXPECT_EQ(entries, c.entries) << c.name;
        EXPECT_EQ(m.cmb->currentIndex(), c.selected) << c.name;
        EXPECT_EQ(m.cmdConnect->isEnabled(), c.connect) << c.name;
    }
}

TEST_F(Settings, RemovingEverySiteStoresABlankZero)
{
    writeIni("[Site List]\nNames= 1\nindex= 0\n[Item 0]\nName=A\nURL=a.test\n");
    Main& m = start();
    // No answer is set up here, and the fixture's default lets the removal go ahead.
    m.RemoveSelectedItem();
    m.SaveSettings();
    EXPECT_NE(ini().find("Names= 0"), std::string::npos);
    // Reads back what was just saved, to show that the stored zero leads to the placeholder again.
    Main& again = start();
    EXPECT_TRUE(again.placeholderShown());
    EXPECT_FALSE(again.cmdConnect->isEnabled());
}

TEST_F(Settings, SiteSectionWithoutNameIsSkippedAndRowsStayWithTheirEntries)
{
    writeIni("[Site List]\nNames= 3\nindex= 1\n"
             "[Item 0]\nName=A\nURL=a.test\n"
             "[Item 1]\nURL=orphan.test\nUserID=x\n"
             "[Item 2]\nName=C\nURL=c.test\nUserID=cu\n");
    Main& m = start();
    // Names says 3, but the section without a name adds neither an entry nor a table row, so C
    // moves up to row 1. The stored index 1 then selects C: it counts loaded entries, not section
    // numbers.
    ASSERT_EQ(m.cmb->count(), 2);
    EXPECT_EQ(m.cmb->itemText(1), QStringLiteral("C"));
    EXPECT_EQ(m.sites.at(URL, 1), QStringLiteral("c.test"));
    EXPECT_EQ(m.sites.at(UserID, 1), QStringLiteral("cu"));
    EXPECT_EQ(m.lblURL->text(), QStringLiteral("c.test"));
    // Fields that read "Error" stay empty.
    EXPECT_EQ(m.sites.at(Password, 0), QString());
}

TEST_F(Settings, PlainPasswordOfAnOldFileLoadsAndIsWrittenProtected)
{
    writeIni("[Site List]\nNames= 1\nindex= 0\n"
             "[Item 0]\nName=Old\nURL=old.test\nUserID=me\nPassword=plainword\n"
             "RemotePath=none\n");
    Main& m = start();
    // A stored value without the marker is taken as the password itself.
    EXPECT_EQ(m.sites.at(Password, 0), QStringLiteral("plainword"));
    m.SaveSettings();
    EXPECT_EQ(ini().find("plainword"), std::string::npos);
    const std::string stored = read("Item 0", "Password");
    EXPECT_EQ(stored.rfind(ProtectedMarker, 0), 0u);
    std::string plain;
    // The save must have sealed the same word: opening the stored value has to return it, not
    // merely some text behind a marker.
    EXPECT_EQ(PasswordFromStored(stored, plain), StoredPassword::Unprotected);
    EXPECT_EQ(plain, "plainword");
}

TEST_F(Settings, APasswordThatDoesNotUnprotectSurvivesASave)
{
    // Sealed with some other key: it reads as no password, and the save must keep it.
    const std::string foreign = std::string(ProtectedMarker) + std::string(96, 'A');
    writeIni("[Site List]\nNames= 2\nindex= 1\n"
             "[Item 0]\nName=First\nURL=a.test\nUserID=me\nPassword=plainword\n"
             "RemotePath=none\n"
             "[Item 1]\nName=Foreign\nURL=b.test\nUserID=me\nPassword=" +
             foreign + "\nRemotePath=none\n");
    Main& m = start();
    // A value that can't be opened loads as empty, so the table alone can't tell it from a site
    // without a password. The save has to get the stored text from elsewhere.
    EXPECT_EQ(m.sites.at(Password, 1), QString());
    m.SaveSettings();
    EXPECT_EQ(read("Item 1", "Password"), foreign);

    // Removing the site before it moves the kept value along with its row.
    answer = [](const MsgBox::Call&) { return MsgBox::AnsOK; };
    m.cmb->setCurrentIndex(0);
    m.zRemoveSelectedItem->trigger();
    ASSERT_EQ(m.cmb->count(), 1);
    m.SaveSettings();
    // The former Item 1 is now written as Item 0. A kept value tied to the old row number would be
    // lost here or given to another site.
    EXPECT_EQ(read("Item 0", "Name"), "Foreign");
    EXPECT_EQ(read("Item 0", "Password"), foreign);
}

// A key file of another user is not used: the client says so once, and a save keeps the
// stored password as it is.
TEST_F(Settings, AKeyOfAnotherUserIsRefusedInWordsAndThePasswordStays)
{
    // Only a privileged process may give a file away with chown, so other users skip the test.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the key file to another user needs root";
    // Must come before the chown: the key file has to exist by then, and the value has to be
    // sealed with that key for the last check to open it.
    const std::string stored = ProtectPassword("pw");
    ASSERT_NE(stored, "");
    // XDG_CONFIG_HOME must be set, since a std::string can't be built from a null pointer.
    const std::string key = std::string(std::getenv("XDG_CONFIG_HOME")) + "/SkerrowFTP/key";
    writeIni("[Site List]\nNames= 1\nindex= 0\n[Item 0]\nName=Home\nURL=h.test\n"
             "UserID=me\nPassword=" + stored + "\nRemotePath=none\n");
    ASSERT_EQ(chown(key.c_str(), 65534, 65534), 0);
    Main& m = start();
    EXPECT_EQ(m.sites.at(Password, 0), QString());
    m.SaveSettings();
    // The key is given back before the assertions below. A failed ASSERT leaves the test at once,
    // and the key would stay with the other user; the result is therefore kept and checked later.
    const bool given = chown(key.c_str(), geteuid(), getegid()) == 0;
    ASSERT_EQ(boxes.size(), 1u) << boxTexts().join(" | ").toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(key) +
                                       " belongs to another user"))
        << boxes[0].text.toStdString();
    EXPECT_EQ(read("Item 0", "Password"), stored);
    ASSERT_TRUE(given);
    // With the key usable again the same stored text opens, which shows that the save in between
    // did not harm it.
    EXPECT_EQ(start().sites.at(Password, 0), QStringLiteral("pw"));
}

TEST_F(Settings, MissingLocalFolderFallsBackToTheCurrentFolder)
{
    // The folder "gone" is never created, so the saved path points nowhere.
    writeIni("[SkerrowFTP]\nLocalPath=" + tree.path() + "/gone\n");
    EXPECT_EQ(start().lblLocalPath->text(), QDir::currentPath());
    tree.mkdir("here");
    writeIni("[SkerrowFTP]\nLocalPath=" + tree.path() + "/here\n");
    EXPECT_EQ(start().lblLocalPath->text(), QString::fromStdString(tree.path() + "/here"));
}

TEST_F(Settings, SwitchesAndNumbersReadLeniently)
{
    // The same .4 is used under three keys to tell two rules apart: Confirm Delete only asks
    // whether the number differs from 0, while Lower Case and Visible round it first. Width shows
    // that leading blanks and trailing letters are passed over, giving 7200.
    writeIni("[SkerrowFTP]\nConfirm UDLoad= 0\nConfirm Delete=.4\nConfirm Overwrite=abc\n"
             "Lower Case=.4\nWidth=  7200xyz\n[ServerLog]\nVisible=.4\n");
    Main& m = start();
    EXPECT_FALSE(m.zConfirmUD->isChecked());
    EXPECT_TRUE(m.zConfirmDelete->isChecked()); // not 0
    EXPECT_FALSE(m.zConfirmOW->isChecked());    // no number: 0
    EXPECT_FALSE(m.zToLCase->isChecked());      // rounded to 0 first
    EXPECT_FALSE(m.serverLog().isVisible());    // rounded to 0 first
    EXPECT_NEAR(m.windowWidth(), 7200, 15);
}

TEST_F(Settings, WindowSavedFarOffTheScreenIsBroughtBack)
{
    writeIni("[SkerrowFTP]\nLeft= 900000\nTop=-500000\n"
             "[ServerLog]\nLeft=-900000\nTop= 900000\n");
    Main& m = start();
    // The available area leaves out panels and docks, and frameGeometry includes the title bar, so
    // the checks concern what the user can really reach.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.intersects(m.frameGeometry()));
    // A top edge above the screen would hide the title bar, and the window could not be dragged
    // back. Overlapping the screen is therefore not enough.
    EXPECT_GE(m.frameGeometry().top(), screen.top());
    EXPECT_TRUE(screen.contains(m.serverLog().frameGeometry().topLeft()));

    // A place that is on the screen stays as saved.
    writeIni("[SkerrowFTP]\nLeft= 300\nTop= 150\n");
    EXPECT_NEAR(start().windowLeft(), 300, 15);
}
