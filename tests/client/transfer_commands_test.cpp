// Download Files and Upload Files as the user runs them: real engine processes, the
// pyftpdlib server, a scripted server that drops a download half-way, the refreshed
// lists, the "Incomplete transfer" boxes, Cancel, and jobs refused before they start.
#include "tests/client/transfer_fixture.h"
#include "platform/desktop.h"
#include "tests/support/fakeftp.h"

#include <QTest>

#include <QListWidget>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 10)) & 0xff);
    return s;
}

QString Incomplete(const char* name)
{
    return TransferTexts::IncompleteMessage(QString::fromUtf8(name));
}

} // namespace

TEST_F(TransferTest, DownloadAndUploadOfTwoFilesEndWithBothListsRefreshed)
{
    const std::string a = Pattern(1034, 1), b = Pattern(70000, 2);
    site.write("pub/a.txt", a);
    site.write("pub/b.bin", b);
    tree.write("local/Notes.TXT", Pattern(2048, 3));
    tree.write("local/up.bin", Pattern(74, 4));
    startServer();
    Main& m = connect();
    Menus& menus = m.commands().menus();

    select(m.ListView2, {QStringLiteral("a.txt"), QStringLiteral("b.bin")});
    bounded([&] { ASSERT_TRUE(choose(menus.zRemoteFiles_Download)); });
    EXPECT_EQ(tree.read("local/a.txt"), a);
    EXPECT_EQ(tree.read("local/b.bin"), b);
    // The local list was listed again and shows what arrived, with its sizes.
    auto localRows = rows(m.ListView1);
    EXPECT_EQ(localRows[QStringLiteral("a.txt")], 1034u);
    EXPECT_EQ(localRows[QStringLiteral("b.bin")], 70000u);
    // The job the engine took: the current folders and both names.
    const auto record = engineRecord();
    ASSERT_FALSE(record.empty());
    EXPECT_NE(record[0].find("title=Downloading 2 Files (Copying)"), std::string::npos);
    EXPECT_NE(record[0].find("lblSrcPath=/pub\t"), std::string::npos);
    EXPECT_NE(record[0].find("lblDestPath=" + local + "\t"), std::string::npos);

    // Upload with lower-casing: the server keeps lower-case names, and the check
    // looks those up, so the whole files give no box.
    m.zToLCase->setChecked(true);
    select(m.ListView1, {QStringLiteral("Notes.TXT"), QStringLiteral("up.bin")});
    bounded([&] { ASSERT_TRUE(choose(menus.zLocalFiles_Upload)); });
    EXPECT_EQ(site.read("pub/notes.txt"), tree.read("local/Notes.TXT"));
    EXPECT_EQ(site.read("pub/up.bin"), tree.read("local/up.bin"));
    const auto serverRows = rows(m.ListView2);
    EXPECT_EQ(serverRows.at(QStringLiteral("notes.txt")), 2048u);
    EXPECT_EQ(serverRows.at(QStringLiteral("up.bin")), 74u);

    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(m.isEnabled());
    EXPECT_FALSE(m.tmrTransfer->isActive());
    EXPECT_EQ(m.transfers().cancelWindow(), nullptr);
    EXPECT_FALSE(m.transfers().TransferCancelled);
}

// Enter and a double-click on a file send it to the other side through the menu's own
// command; off line Enter opens the local file as before.
TEST_F(TransferTest, EnterAndADoubleClickOnAFileMoveItToTheOtherSide)
{
    site.write("pub/down.txt", Pattern(500, 5));
    site.write("pub/click.txt", Pattern(600, 6));
    tree.write("local/up.txt", Pattern(700, 7));
    tree.write("local/dbl.txt", Pattern(800, 8));
    startServer();
    Main& m = connect();
    auto row = [](QTreeWidget* list, const char* name) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == QLatin1String(name))
                return list->topLevelItem(i);
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    auto pick = [&](QTreeWidget* list, const char* name) {
        select(list, {QString::fromLatin1(name)});
        list->setCurrentItem(row(list, name), 0, QItemSelectionModel::NoUpdate);
        list->setFocus();
    };
    // The row the keys went to, selected or not.
    m.ListView2->clearSelection();
    m.ListView2->setCurrentItem(row(m.ListView2, "down.txt"), 0, QItemSelectionModel::NoUpdate);
    m.ListView2->setFocus();
    bounded([&] { QTest::keyClick(m.ListView2, Qt::Key_Return); });
    EXPECT_EQ(tree.read("local/down.txt"), site.read("pub/down.txt"));
    pick(m.ListView1, "up.txt");
    bounded([&] { QTest::keyClick(m.ListView1, Qt::Key_Enter, Qt::KeypadModifier); });
    EXPECT_EQ(site.read("pub/up.txt"), tree.read("local/up.txt"));
    for (auto [list, name] : {std::pair{m.ListView2, "click.txt"}, {m.ListView1, "dbl.txt"}}) {
        pick(list, name);
        const QPoint at = list->visualItemRect(row(list, name)).center();
        bounded([&] {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        });
    }
    EXPECT_EQ(tree.read("local/click.txt"), site.read("pub/click.txt"));
    EXPECT_EQ(site.read("pub/dbl.txt"), tree.read("local/dbl.txt"));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();

    m.cmdDisconnect->click();
    ASSERT_FALSE(m.panes().connected());
    pick(m.ListView1, "up.txt");
    QStringList opened;
    Desktop::setOpenHook([&opened](const QString& path) {
        opened << path;
        return true;
    });
    QTest::keyClick(m.ListView1, Qt::Key_Return);
    Desktop::setOpenHook({});
    EXPECT_EQ(opened, QStringList{Q(local + "/up.txt")});
}

// The row keeps the listed bytes beside its shown text, and the engine gets them.
TEST_F(TransferTest, ANameThatIsNotUtf8TravelsAsItsBytes)
{
    site.write("pub/caf\xe9.txt", "down");
    tree.write("local/na\xefve.txt", "up");
    startServer();
    Main& m = connect();
    Menus& menus = m.commands().menus();
    select(m.ListView2, {QString::fromUtf8("caf\xe9.txt")});
    bounded([&] { ASSERT_TRUE(choose(menus.zRemoteFiles_Download)); });
    EXPECT_EQ(tree.read("local/caf\xe9.txt"), "down");
    select(m.ListView1, {QString::fromUtf8("na\xefve.txt")});
    bounded([&] { ASSERT_TRUE(choose(menus.zLocalFiles_Upload)); });
    EXPECT_EQ(site.read("pub/na\xefve.txt"), "up");
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(TransferTest, AFileThatArrivesShortShowsIncompleteTransfer)
{
    site.write("pub/cut.bin", Pattern(100000, 5));
    startServer();
    Main& m = connect();
    // The engine connects on its own to the site's server: here one that stops
    // sending after 5000 bytes of the 100000 the client's list announced.
    FakeFtpServer fake([] {
        auto script = FakeFtpServer::login();
        script.push_back({.command = "MDTM", .reply = "213 20200102030405\r\n"});
        script.push_back({.command = "EPRT", .reply = "200 EPRT ok.\r\n"});
        script.push_back({.command = "RETR",
                          .reply = "150 Opening data connection.\r\n",
                          .data = FakeData::Send,
                          .payload = std::string(100000, 'd'),
                          .dropAfterBytes = 5000});
        return script;
    }());
    m.sites.at(URL, 0) = Q(fake.hostPort());

    select(m.ListView2, {QStringLiteral("cut.bin")});
    bounded([&] { m.transfers().zRemoteFiles_Download_Click(); });
    // After the log-in (with an AUTH TLS that the fake refuses), MDTM and EPRT.
    const auto sent = fake.transcript();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "RETR /pub/cut.bin"), sent.end());
    // What arrived waits in the partial file for the next run to resume.
    EXPECT_FALSE(fs::exists(local + "/cut.bin"));
    const auto size = fs::file_size(local + "/cut.bin.part");
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, 100000u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Incomplete("cut.bin"));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Skerrow FTP"));
    EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
    EXPECT_EQ(boxes[0].buttons, MsgBox::OK);
}

// The checks on real lists: the server folder as listed, the local folder as read.
TEST_F(TransferTest, TheChecksMatchNamesAsEachSideDoes)
{
    site.write("pub/README.TXT", std::string(100, 'r'));
    site.write("pub/Same.txt", std::string(10, 's'));
    site.write("pub/Two.bin", std::string(50, 't'));
    site.write("pub/Notes.TXT", std::string(5, 'n'));
    site.write("pub/notes.txt", std::string(10, 'n'));
    tree.write("local/readme.txt", std::string(40, 'r'));
    tree.write("local/Same.txt", std::string(10, 's'));
    tree.write("local/two.bin", std::string(20, 't'));
    tree.write("local/Notes.TXT", std::string(10, 'n'));
    startServer();
    Main& m = connect();
    Transfers& t = m.transfers();
    const auto at = [&](const QTreeWidget* list, const char* name) {
        const int p = position(list, QString::fromUtf8(name));
        EXPECT_GT(p, 0) << name;
        return p;
    };

    // A download's names are matched without regard to case; two short files give
    // two boxes, in the sequence of the server list.
    std::vector<int> down = {at(m.ListView2, "README.TXT"), at(m.ListView2, "Same.txt"),
                             at(m.ListView2, "Two.bin")};
    std::sort(down.begin(), down.end());
    t.CheckIncomplete_Download(down);
    QStringList expected;
    for (const int p : down) {
        const QString name = m.ListView2->topLevelItem(p - 1)->text(0);
        if (name != QStringLiteral("Same.txt"))
            expected << TransferTexts::IncompleteMessage(name);
    }
    EXPECT_EQ(boxTexts(), expected);

    // An upload's name is matched exactly: lower-cased, it finds the whole
    // notes.txt; as it stands, it finds the short Notes.TXT.
    struct Case
    {
        bool lower;
        QStringList boxes;
    };
    const Case cases[] = {
        {true, {}},
        {false, {Incomplete("Notes.TXT")}},
    };
    for (const auto& c : cases) {
        boxes.clear();
        m.zToLCase->setChecked(c.lower);
        t.CheckIncomplete_Upload({at(m.ListView1, "Notes.TXT")});
        EXPECT_EQ(boxTexts(), c.boxes) << "lower " << c.lower;
    }

    // A name that is not in the other list passes in silence.
    boxes.clear();
    m.zToLCase->setChecked(false);
    t.CheckIncomplete_Upload({at(m.ListView1, "readme.txt")});
    t.CheckIncomplete_Download({m.ListView2->topLevelItemCount() + 1});
    EXPECT_TRUE(boxes.empty());
}

class TransferCancel : public TransferTest
{
protected:
    // A server file far larger than any test lets arrive, sparse so it takes no room.
    void bigServerFile(const char* name, off_t size)
    {
        const int fd = ::open(site.file(name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
    }

    // Clicks Cancel as soon as the file has begun to arrive; remembers the engine.
    void cancelWhenGrowing(const std::function<uint64_t()>& arrived)
    {
        auto* poll = new QTimer(main.get());
        QObject::connect(poll, &QTimer::timeout, [this, poll, arrived] {
            Transfers& t = main->transfers();
            if (!t.running() || arrived() == 0)
                return;
            pid = t.enginePid();
            cancelWindowEnabled = t.cancelWindow()->isEnabled() && t.cancelWindow()->isVisible();
            mainEnabled = main->isEnabled();
            poll->stop();
            t.cancelWindow()->cmdCancel->click();
        });
        poll->start(5);
    }

    qint64 pid = 0;
    bool cancelWindowEnabled = false;
    bool mainEnabled = true;
};

TEST_F(TransferCancel, CancelEndsTheEngineAndLeavesThePartialFile)
{
    constexpr off_t Size = off_t(64) << 30;
    site.mkdir("pub");
    bigServerFile("pub/huge.iso", Size);
    startServer();
    Main& m = connect();
    IniWrite(SettingsFilePath(), "Transfer", "Transfer.Exe Last Overwrite Choice", "No");

    const std::string partial = local + "/huge.iso.part";
    cancelWhenGrowing([&] {
        std::error_code ec;
        const auto n = fs::file_size(partial, ec);
        return ec ? 0 : n;
    });
    select(m.ListView2, {QStringLiteral("huge.iso")});
    bounded([&] { m.transfers().zRemoteFiles_Download_Click(); });

    ASSERT_GT(pid, 0);
    // The engine is gone, not merely told to stop.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(cancelWindowEnabled);
    EXPECT_FALSE(mainEnabled);
    EXPECT_TRUE(m.isEnabled());
    const auto size = fs::file_size(partial);
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, static_cast<uintmax_t>(Size));
    // The engine wrote nothing back; the download leaves the flag set and reports
    // the partial file.
    EXPECT_EQ(IniRead(SettingsFilePath(), "Transfer", "Transfer.Exe Last Overwrite Choice", ""),
              "No");
    EXPECT_TRUE(m.transfers().TransferCancelled);
    EXPECT_EQ(boxTexts(), QStringList{Incomplete("huge.iso")});
}

TEST_F(TransferCancel, ACancelledUploadIsNotChecked)
{
    constexpr off_t Size = off_t(64) << 30;
    site.mkdir("pub");
    const int fd = ::open(tree.file("local/huge.iso").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, Size), 0);
    ::close(fd);
    startServer();
    Main& m = connect();
    m.panes().localList().zLocalFiles_Refresh_Click();

    // The data go to a part beside the name, which the file takes only once it is whole.
    const std::string partial = site.file("pub/huge.iso.skwpart");
    cancelWhenGrowing([&] {
        std::error_code ec;
        const auto n = fs::file_size(partial, ec);
        return ec ? 0 : n;
    });
    select(m.ListView1, {QStringLiteral("huge.iso")});
    bounded([&] { m.transfers().zLocalFiles_Upload_Click(); });

    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
    // The server list was listed again and shows the partial file, unreported.
    const auto serverRows = rows(m.ListView2);
    EXPECT_EQ(serverRows.count(QStringLiteral("huge.iso")), 0u);
    ASSERT_EQ(serverRows.count(QStringLiteral("huge.iso.skwpart")), 1u);
    EXPECT_LT(serverRows.at(QStringLiteral("huge.iso.skwpart")), static_cast<uint64_t>(Size));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(m.transfers().TransferCancelled);
}

// A job the engine could not take whole is refused with a message that names what
// stops it, before the main window is touched or any engine starts.
TEST_F(TransferTest, JobsThatCannotBePassedAreRefusedBeforeAnythingStarts)
{
    tree.write("local/a*b.txt", "star");
    tree.write("local/plain.txt", "plain");
    site.write("pub/s.txt", "server");
    startServer();
    Main& m = connect();
    // No listing gives such a name; a row that holds one anyway is still refused.
    auto* dotDot =
        new PaneItem(m.ListView2, QStringList{QStringLiteral(".."), QString(), QString()});
    dotDot->setData(0, TagRole, TagText(1));

    struct Case
    {
        const char* what;
        bool upload;
        QStringList rows;
        QString overrideFolder;
        QString box; // empty: nothing at all happens
    };
    const QString starFolder = Q(local) + QStringLiteral("/we*rd");
    const Case cases[] = {
        {"star in a file name",
         true,
         {QStringLiteral("a*b.txt"), QStringLiteral("plain.txt")},
         QString(),
         QStringLiteral("a*b.txt\r\rThe file name holds a \"*\", which cannot be passed to the "
                        "transfer.")},
        {"star in the destination",
         false,
         {QStringLiteral("s.txt")},
         starFolder,
         starFolder + QStringLiteral("\r\rThe folder name holds a \"*\", which cannot be passed "
                                     "to the transfer.")},
        {"a name that leaves the folder",
         false,
         {QStringLiteral("..")},
         QString(),
         QStringLiteral("..\r\rThis file name cannot be transferred.")},
        {"nothing selected", false, {}, QString(), QString()},
    };
    for (const auto& c : cases) {
        boxes.clear();
        m.lstClipBoard->clear();
        if (!c.overrideFolder.isEmpty())
            m.lstClipBoard->addItems({QStringLiteral("Copy"), QStringLiteral("ListView2"),
                                      c.overrideFolder, QStringLiteral("/pub/s.txt")});
        select(c.upload ? m.ListView1 : m.ListView2, c.rows);
        DisableCounter counter(&m);
        if (c.upload)
            m.transfers().zLocalFiles_Upload_Click();
        else
            m.transfers().zRemoteFiles_Download_Click();
        EXPECT_EQ(counter.disables, 0) << c.what;
        EXPECT_FALSE(engineRan()) << c.what;
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.empty()) << c.what;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            EXPECT_EQ(boxes[0].text, c.box) << c.what;
            EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation) << c.what;
            EXPECT_EQ(boxes[0].title, QStringLiteral("Skerrow FTP")) << c.what;
        }
    }
    EXPECT_FALSE(site.exists("pub/plain.txt"));
    EXPECT_FALSE(tree.exists("local/we*rd/s.txt"));
}

// A paste or a drop names the destination in row 2 of the clipboard list; the shown
// folder's list is refreshed, where the files are not, so no box appears.
TEST_F(TransferTest, TheDestinationOverrideReceivesTheFiles)
{
    site.write("pub/o.txt", Pattern(3000, 6));
    const std::string other = tree.mkdir("other");
    startServer();
    Main& m = connect();
    m.lstClipBoard->addItems({QStringLiteral("Copy"), QStringLiteral("ListView2"), Q(other),
                              QStringLiteral("/pub/o.txt")});
    select(m.ListView2, {QStringLiteral("o.txt")});
    bounded([&] { m.transfers().zRemoteFiles_Download_Click(); });
    EXPECT_EQ(tree.read("other/o.txt"), site.read("pub/o.txt"));
    EXPECT_FALSE(tree.exists("local/o.txt"));
    EXPECT_EQ(rows(m.ListView1).count(QStringLiteral("o.txt")), 0u);
    EXPECT_TRUE(boxes.empty());
}

// A local folder whose name is not UTF-8: files go up from it and come down into it.
TEST_F(TransferTest, ALocalFolderNameThatIsNotUtf8IsTheJobsFolderByItsBytes)
{
    tree.write("local/d\xe9j\xe0/up\xe9.txt", "up");
    site.write("pub/down\xe8.txt", "down");
    startServer();
    Main& m = connect();
    m.panes().SetPath_Local(Q(local + "/d\xe9j\xe0"));
    Menus& menus = m.commands().menus();
    select(m.ListView1, {QString::fromUtf8("up\xe9.txt")});
    bounded([&] { ASSERT_TRUE(choose(menus.zLocalFiles_Upload)); });
    EXPECT_EQ(site.read("pub/up\xe9.txt"), "up");
    select(m.ListView2, {QString::fromUtf8("down\xe8.txt")});
    bounded([&] { ASSERT_TRUE(choose(menus.zRemoteFiles_Download)); });
    EXPECT_EQ(tree.read("local/d\xe9j\xe0/down\xe8.txt"), "down");
    EXPECT_TRUE(rows(m.ListView1).count(QString::fromUtf8("down\xe8.txt")));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}
