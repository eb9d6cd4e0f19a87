// Browsing the server as the link allows: every folder listed once per visit (the
// look-ahead's listing is the one a click shows), no change of folder before a listing,
// a listing dropped where the program changed its folder and by Refresh, the look-ahead
// behind a window that keeps taking input, and a server that admits one connection only.
// The real server (pyftpdlib) writes down every command line it receives.
#include "client/panes/remotelisting.h"
#include "client/shell/session.h"
#include "common/ini.h"
#include "tests/client/commands_fixture.h"
#include "tests/support/ftpserver.h"

#include <QApplication>
#include <QCursor>

#include <fstream>

namespace {

// The folder a listing command named ("MLSD /wide", "LIST /wide/s1"), or "" for another
// command.
std::string ListedFolder(const std::string& line)
{
    for (const char* verb : {"MLSD ", "LIST ", "NLST ", "STAT "})
        if (line.rfind(verb, 0) == 0)
            return line.substr(5);
    return {};
}

} // namespace

class BrowseTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        site.write("top.txt", "t");
        for (int i = 1; i <= 3; ++i) {
            const std::string s = "wide/s" + std::to_string(i);
            site.write(s + "/f.txt", "f");
            site.mkdir(s + "/inner");
        }
    }
    void TearDown() override
    {
        CommandsTest::TearDown();
        server.reset();
    }

    void startServer(FtpTestServerOptions options = {})
    {
        options.commandLog = tree.file("commands.log");
        options.connectionLog = tree.file("connections.log");
        server = std::make_unique<FtpTestServer>(site.path(), options);
        ASSERT_TRUE(server->start()) << server->error();
    }

    Main& connect(int connections = 2)
    {
        Main& m = startPanes();
        m.resize(900, 700);
        m.show();
        IniWrite(SettingsFilePath(), "Transfer", "Connections", std::to_string(connections));
        addSite(m, QStringLiteral("Test"), Q(server->hostPort()), QStringLiteral("user"),
                QStringLiteral("secret"), QStringLiteral("/"));
        m.cmdConnect->click();
        EXPECT_TRUE(m.panes().connected()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
        return m;
    }

    // The lines of a log; of the command log, the command lines without the connection
    // number and the protection in front of them.
    std::vector<std::string> lines(const char* file) const
    {
        std::vector<std::string> out;
        std::ifstream in(tree.file(file));
        const bool commands = std::string(file) == "commands.log";
        for (std::string line; std::getline(in, line);) {
            if (commands) {
                const size_t first = line.find(' ');
                const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
                line = second == std::string::npos ? std::string() : line.substr(second + 1);
            }
            out.push_back(line);
        }
        return out;
    }
    int listings(const std::string& folder) const
    {
        int n = 0;
        for (const std::string& line : lines("commands.log"))
            n += ListedFolder(line) == folder;
        return n;
    }
    int commands(const std::string& verb) const
    {
        int n = 0;
        for (const std::string& line : lines("commands.log"))
            n += line.rfind(verb, 0) == 0;
        return n;
    }
    int admitted() const
    {
        int n = 0;
        for (const std::string& line : lines("connections.log"))
            n += line == "admitted";
        return n;
    }

    static void selectRows(Main& m, const QStringList& names)
    {
        m.ListView2->clearSelection();
        for (int i = 0; i < m.ListView2->topLevelItemCount(); ++i)
            if (names.contains(m.ListView2->topLevelItem(i)->text(0)))
                m.ListView2->topLevelItem(i)->setSelected(true);
    }
    QTreeWidgetItem* Node(Main& m, const std::string& key)
    {
        return FindNode(m.TView2, Q(key));
    }
    void click(Main& m, const std::string& key)
    {
        QTreeWidgetItem* node = Node(m, key);
        ASSERT_NE(node, nullptr) << key;
        m.TView2->setCurrentItem(node);
        m.panes().remoteTree().NodeClick(node);
    }

    TempTree site;
    std::unique_ptr<FtpTestServer> server;
};

TEST_F(BrowseTest, EachFolderIsListedOncePerVisitOverConnectionsOpenedOnce)
{
    startServer();
    Main& m = connect(2);
    ASSERT_TRUE(LookAheadDone(m));
    EXPECT_EQ(listings("/"), 1) << "the root at connect";
    Node(m, "/wide")->setExpanded(true);
    ASSERT_TRUE(LookAheadDone(m));
    for (int i = 1; i <= 3; ++i) {
        const std::string s = "/wide/s" + std::to_string(i);
        SCOPED_TRACE(s);
        // Its expand button is right before anything is clicked.
        EXPECT_EQ(childTexts(Node(m, s)), QStringList{QStringLiteral("inner")});
        click(m, s);
        EXPECT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("f.txt")});
        EXPECT_EQ(m.lblServerPath->text(), Q(s));
        EXPECT_EQ(listings(s), 1) << "the look-ahead's listing is the one shown";
    }
    // Back to a folder seen before: no listing.
    click(m, "/wide");
    click(m, "/");
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("top.txt")});
    EXPECT_EQ(listings("/"), 1);
    EXPECT_EQ(listings("/wide"), 1);
    EXPECT_EQ(commands("CWD"), 0) << "a listing names its folder";

    // The look-ahead's connections were opened once, and serve the next expansion too.
    const int opened = admitted();
    EXPECT_GE(opened, 2);
    EXPECT_LE(opened, 1 + 2);
    Node(m, "/wide/s1")->setExpanded(true);
    ASSERT_TRUE(LookAheadDone(m));
    EXPECT_EQ(listings("/wide/s1/inner"), 1);
    EXPECT_EQ(admitted(), opened);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();

    // Disconnect closes them all.
    m.session().cmdDisconnect_Click();
    EXPECT_EQ(m.panes().remoteTree().lookAhead().connectionsOpen(), 0);
}

// What the program changes in a folder is shown at the next visit; what changed behind its
// back is shown by Refresh, which always asks the server again.
TEST_F(BrowseTest, AChangeByTheProgramOrRefreshListsTheFolderAgain)
{
    startServer();
    Main& m = connect(2);
    Node(m, "/wide")->setExpanded(true);
    ASSERT_TRUE(LookAheadDone(m));
    const std::string s1 = "/wide/s1";
    click(m, s1);
    ASSERT_EQ(listings(s1), 1);

    // visit: the listings the next visit costs; none where the command listed the folder
    // again after its change (delete lists what is left).
    struct Change
    {
        const char* what;
        std::function<void()> make;
        QStringList rows;
        int visit;
    };
    const Change changes[] = {
        {"new folder",
         [&] {
             typed = QStringLiteral("made");
             ASSERT_TRUE(choose(menus().zRemoteSubs_New));
         },
         {"f.txt"}, 1},
        {"rename",
         [&] {
             selectRows(m, {QStringLiteral("f.txt")});
             ASSERT_TRUE(typeLabel(m.ListView2, menus().zRemoteFiles_Rename, "g.txt"));
         },
         {"g.txt"}, 1},
        {"delete",
         [&] {
             m.zConfirmDelete->setChecked(false);
             selectRows(m, {QStringLiteral("g.txt")});
             ASSERT_TRUE(choose(menus().zRemoteFiles_Delete));
         },
         {}, 0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        const int after = listings(s1);
        click(m, "/wide/s2");
        click(m, s1);
        EXPECT_EQ(rowTexts(m.ListView2), c.rows);
        EXPECT_EQ(listings(s1), after + c.visit);
    }
    const int expected = listings(s1);
    EXPECT_TRUE(site.exists("wide/s1/made"));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();

    // Behind the program's back: the kept listing until Refresh.
    site.write("wide/s1/late.txt", "l");
    click(m, "/wide/s2");
    click(m, s1);
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{});
    EXPECT_EQ(listings(s1), expected);
    m.panes().remoteList().zRemoteFiles_Refresh_Click();
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("late.txt")});
    EXPECT_EQ(listings(s1), expected + 1);
    // Remote Folders > Refresh on the listed folder: one listing serves tree and list.
    site.write("wide/s1/later.txt", "l");
    m.panes().remoteTree().zRemoteSubs_Refresh_Click();
    EXPECT_EQ(rowTexts(m.ListView2), (QStringList{"late.txt", "later.txt"}));
    EXPECT_EQ(listings(s1), expected + 2);
}

// A server that admits one connection: the look-ahead goes over the session's own, between
// the user's requests. A click while it runs is served at once, the window takes input
// all along, and the look-ahead then finishes what it was doing.
TEST_F(BrowseTest, OverOneConnectionAClickIsServedWhileTheLookAheadGoesOn)
{
    constexpr int Many = 120;
    for (int i = 0; i < Many; ++i)
        site.mkdir("many/d" + std::to_string(1000 + i) + "/sub");
    site.write("many/d1119/last.txt", "x");
    FtpTestServerOptions one;
    one.maxConnections = 1;
    startServer(one);
    Main& m = connect(4);
    ASSERT_TRUE(LookAheadDone(m));
    RemoteTree& t = m.panes().remoteTree();
    EXPECT_TRUE(t.lookAhead().refused());
    EXPECT_EQ(t.lookAhead().connectionsOpen(), 0);

    QTreeWidgetItem* many = Node(m, "/many");
    many->setExpanded(true);
    // The children show at once, the window free.
    EXPECT_EQ(many->childCount(), Many);
    EXPECT_TRUE(m.isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return NodeFetched(many->child(0)); }, 20000));
    EXPECT_TRUE(m.isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "no hourglass for the look-ahead";
    ASSERT_FALSE(NodeFetched(many->child(Many - 1)));

    click(m, "/many/d1119");
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("last.txt")});
    EXPECT_FALSE(t.lookAhead().idle()) << "served before the look-ahead ended";

    ASSERT_TRUE(LookAheadDone(m, 60000));
    for (int i = 0; i < Many; ++i)
        EXPECT_EQ(childTexts(many->child(i)), QStringList{QStringLiteral("sub")}) << i;
    EXPECT_EQ(listings("/many/d1119"), 1);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}
