// Upload Folder and Download Folder as the user runs them: whole trees through real
// engine processes and the pyftpdlib server, the window "Transferring Folders" with
// and without confirmation, the hand-back answers between the folders' jobs, trees
// without files, link loops and folders that cannot be read.
#include "client/shell/serverlog.h"
#include "client/transfer/transfersubs.h"
#include "common/jobstring.h"
#include "common/paths.h"
#include "common/settings.h"
#include "tests/client/transfer_fixture.h"

#include <QApplication>
#include <QListWidget>

#include <algorithm>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 37 + seed * 11 + (i >> 9)) & 0xff);
    return s;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the window shows when it appears, and what a test does with it then.
class SubsWatch : public QObject
{
public:
    explicit SubsWatch(Main& main) : m_main(main) { qApp->installEventFilter(this); }
    ~SubsWatch() override { qApp->removeEventFilter(this); }

    std::function<void(TransferSubs&)> onShown;
    std::map<QString, QString> shown;
    int windows = 0;

    std::map<QString, QString> state(const TransferSubs& w) const
    {
        const float tpp = m_main.twipsPerPixel();
        const auto twips = [tpp](int px) { return QString::number(qRound(px * tpp)); };
        const auto yes = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
        const std::pair<const char*, const char*> captions[] = {
            {"lbl(0)", "lblSubName"}, {"lbl(11)", "lblInsideSubs"}, {"lbl(10)", "lblNFiles"},
            {"lbl(3)", "lblTaggedBytes"}, {"lbl(4)", "lblSrcPath"}, {"lbl(5)", "lblDestPath"}};
        QStringList pairs;
        for (int i = 0; i < w.LVTransferSpec->count(); ++i)
            pairs << w.LVTransferSpec->item(i)->text();
        return {{QStringLiteral("title"), w.windowTitle()},
                {QStringLiteral("lblSubName"), w.lblSubName->text()},
                {QStringLiteral("lblInsideSubs"), w.lblInsideSubs->text()},
                {QStringLiteral("lblNFiles"), w.lblNFiles->text()},
                {QStringLiteral("lblTaggedBytes"), w.lblTaggedBytes->text()},
                {QStringLiteral("lblSrcPath"), w.lblSrcPath->text()},
                {QStringLiteral("lblDestPath"), w.lblDestPath->text()},
                {QStringLiteral("lblToLCase1"),
                 w.lblToLCase1->isVisibleTo(&w) ? w.lblToLCase1->text() : QStringLiteral("-")},
                {QStringLiteral("lblToLCase2"), yes(w.lblToLCase2->isVisibleTo(&w))},
                {QStringLiteral("lblProgress"), w.lblProgress->text()},
                // A button below the window's height is cut off with its row.
                {QStringLiteral("cmdTransfer"),
                 w.cmdTransfer->isVisibleTo(&w) && w.cmdTransfer->geometry().bottom() < w.height()
                     ? w.cmdTransfer->text()
                     : QStringLiteral("-")},
                {QStringLiteral("cmdClose"), yes(w.cmdClose->isVisibleTo(&w))},
                {QStringLiteral("cmdCancel"), w.cmdCancel->isVisibleTo(&w)
                                                  ? twips(w.cmdCancel->x()) + QLatin1Char(',') +
                                                        twips(w.cmdCancel->y())
                                                  : QStringLiteral("-")},
                {QStringLiteral("height"), twips(w.height())},
                {QStringLiteral("width"), twips(w.width())},
                {QStringLiteral("pairs"), pairs.join(QLatin1Char('|'))},
                // Every caption's text ends before its value begins, in any font,
                {QStringLiteral("captionsClear"),
                 yes(std::all_of(std::begin(captions), std::end(captions), [&](const auto& c) {
                     const QLabel* caption = w.findChild<QLabel*>(QLatin1String(c.first));
                     const QLabel* value = w.findChild<QLabel*>(QLatin1String(c.second));
                     // ... and keeps the design's margin of 60 twips from the frame.
                     return caption && value && caption->x() >= qRound(60 / tpp) &&
                            caption->x() + caption->sizeHint().width() <= value->x();
                 }))}};
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->objectName() == QLatin1String("TransferSubs")) {
            auto* w = static_cast<TransferSubs*>(o);
            ++windows;
            shown = state(*w);
            if (onShown)
                QTimer::singleShot(0, w, [this, w] { onShown(*w); });
        }
        return false;
    }

private:
    Main& m_main;
};

} // namespace

TEST(FolderPairs, RelativePathsBelowTheSourcesParent)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        std::vector<std::string> folders;
        const char* parent;
        const char* destination;
        bool upload;
        Pairs pairs;
    };
    const Case cases[] = {
        // Directly at the root: the relative path starts right after "/".
        {{"/Pics", "/Pics/2001"}, "/", "/www", true,
         {{"/Pics", "/www/Pics"}, {"/Pics/2001", "/www/Pics/2001"}}},
        // Directly below the server root, into a local folder.
        {{"/pics", "/pics/a b", "/pics/a b/ü"}, "/", "/home/jo", false,
         {{"/pics", "/home/jo/pics"},
          {"/pics/a b", "/home/jo/pics/a b"},
          {"/pics/a b/ü", "/home/jo/pics/a b/ü"}}},
        // Deeper, into the server root.
        {{"/data/Pics", "/data/Pics/2001"}, "/data", "/", true,
         {{"/data/Pics", "/Pics"}, {"/data/Pics/2001", "/Pics/2001"}}},
        // Never a place outside the destination: a row not below the parent (a
        // neighbour sharing its first letters), or a "." or ".." component.
        {{"/data/Pics", "/database/x", "/data/Pics/..", "/data/Pics/./y", "/data/Pics//z"},
         "/data",
         "/www",
         true,
         {{"/data/Pics", "/www/Pics"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderPairs(c.folders, c.parent, c.destination, c.upload), c.pairs)
            << c.parent << " -> " << c.destination;
}

TEST_F(TransferTest, UploadFolderSendsTheTreeFolderByFolderWithoutConfirmation)
{
    const std::string a = Pattern(5000, 1), b = Pattern(70000, 2), c = Pattern(1, 3);
    tree.write("local/Pics/a.txt", a);
    tree.write("local/Pics/b b.bin", b);
    tree.write("local/Pics/2001/c.txt", c);
    tree.write("local/Pics/2001/caf\xe9.txt", "latin-1 name"); // not UTF-8: bytes kept
    tree.mkdir("local/Pics/empty");
    tree.write("local/Pics/zero/nothing.txt", "");
    site.mkdir("pub");
    startServer();
    Main& m = connect();
    m.panes().SetPath_Local(Q(local + "/Pics"));
    SubsWatch watch(m);

    Menus& menus = m.commands().menus();
    menus.MenuSubsConfig_Local();
    ASSERT_TRUE(menus.zLocalSubs_Upload->isEnabled());
    bounded([&] { menus.zLocalSubs_Upload->trigger(); });

    ASSERT_EQ(watch.windows, 1);
    const QString pics = Q(local + "/Pics");
    auto shown = watch.shown;
    EXPECT_EQ(shown[QStringLiteral("title")], QStringLiteral("Uploading 4 Folders (Copying)"));
    EXPECT_EQ(shown[QStringLiteral("lblSubName")], QStringLiteral("Pics"));
    EXPECT_EQ(shown[QStringLiteral("lblInsideSubs")], QStringLiteral(" 3"));
    EXPECT_EQ(shown[QStringLiteral("lblNFiles")], QStringLiteral(" 5"));
    EXPECT_EQ(shown[QStringLiteral("lblSrcPath")], Q(local));
    EXPECT_EQ(shown[QStringLiteral("lblDestPath")], QStringLiteral("/pub"));
    EXPECT_EQ(shown[QStringLiteral("lblToLCase1")],
              QStringLiteral("Not converting file name characters to lower case"));
    EXPECT_EQ(shown[QStringLiteral("lblProgress")], QStringLiteral("Uploading folder 1 of 4"));
    // Without confirmation the button row is cut off and Cancel moves up.
    EXPECT_EQ(shown[QStringLiteral("cmdTransfer")], QStringLiteral("-"));
    EXPECT_EQ(shown[QStringLiteral("cmdClose")], QStringLiteral("0"));
    EXPECT_EQ(shown[QStringLiteral("cmdCancel")], QStringLiteral("3960,360"));
    EXPECT_EQ(shown[QStringLiteral("height")], QStringLiteral("2325"));
    EXPECT_EQ(shown[QStringLiteral("width")], QStringLiteral("5400"));
    EXPECT_EQ(shown[QStringLiteral("captionsClear")], QStringLiteral("1"));
    const QStringList pairs = shown[QStringLiteral("pairs")].split(QLatin1Char('|'));
    ASSERT_EQ(pairs.size(), 4);
    EXPECT_EQ(pairs[0], pics + QStringLiteral("*/pub/Pics"));
    for (const QString& p : pairs.mid(1)) {
        const QString name = p.section(QLatin1Char('/'), -1);
        EXPECT_EQ(p, pics + QLatin1Char('/') + name + QStringLiteral("*/pub/Pics/") + name);
    }

    // Every folder made, every file whole; a folder of empty files only is made and
    // nothing is sent into it.
    EXPECT_EQ(site.read("pub/Pics/a.txt"), a);
    EXPECT_EQ(site.read("pub/Pics/b b.bin"), b);
    EXPECT_EQ(site.read("pub/Pics/2001/c.txt"), c);
    EXPECT_EQ(site.read("pub/Pics/2001/caf\xe9.txt"), "latin-1 name");
    EXPECT_TRUE(fs::is_directory(site.file("pub/Pics/empty")));
    EXPECT_TRUE(fs::is_directory(site.file("pub/Pics/zero")));
    EXPECT_FALSE(fs::exists(site.file("pub/Pics/zero/nothing.txt")));
    // Two folders held bytes: two engine runs, each a job started at once.
    const auto record = engineRecord();
    std::vector<std::string> titles;
    for (const auto& line : record)
        if (line.rfind("shown\t", 0) == 0)
            titles.push_back(line.substr(line.find("title=") + 6,
                                         line.find('\t', line.find("title=")) -
                                             line.find("title=") - 6));
    EXPECT_EQ(titles, (std::vector<std::string>{"Uploading 2 Files (Copying)",
                                                "Uploading 2 Files (Copying)"}));

    // The made folders joined the server tree as fetched nodes; the top local folder
    // is selected and listed again.
    QTreeWidgetItem* made = FindNode(m.TView2, QStringLiteral("/pub/Pics"));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(NodeFetched(made));
    ASSERT_NE(FindNode(m.TView2, QStringLiteral("/pub/Pics/2001")), nullptr);
    EXPECT_TRUE(NodeFetched(FindNode(m.TView2, QStringLiteral("/pub/Pics/2001"))));
    EXPECT_EQ(m.lblLocalPath->text(), pics);
    EXPECT_EQ(NodeKey(m.TView1->currentItem()), pics);
    EXPECT_EQ(rowTexts(m.ListView1), (QStringList{QStringLiteral("a.txt"),
                                                  QStringLiteral("b b.bin")}));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(TransferTest, DownloadFolderWithConfirmationWaitsThenFinishesAndSaysMovingAfterCut)
{
    const std::string x = Pattern(3000, 4), y = Pattern(65536, 5);
    site.write("pub/Tree/x.txt", x);
    site.write("pub/Tree/sub/y ü.bin", y);
    site.mkdir("pub/Tree/sub/deeper");
    const std::string into = tree.mkdir("into");
    startServer();
    Main& m = connect();
    m.zConfirmUD->setChecked(true);
    // A paste of a cut server folder: destination and source in rows 2 and 3.
    m.panes().SetPath_Local(Q(into));
    for (const QString& row : {QStringLiteral("Cut"), QStringLiteral("TView2"), Q(into),
                               QStringLiteral("/pub/Tree")})
        m.lstClipBoard->addItem(row);

    SubsWatch watch(m);
    std::map<QString, QString> finished;
    std::vector<std::string> recordBefore;
    watch.onShown = [&](TransferSubs& w) {
        // Nothing runs until the user presses the button: Enter presses it, and once
        // the folders are done Enter presses Close.
        recordBefore = engineRecord();
        QTest::keyClick(&w, Qt::Key_Return);
        finished = watch.state(w);
        QTest::keyClick(&w, Qt::Key_Return);
        EXPECT_FALSE(w.isVisible()) << "Enter did not close the finished window";
        if (w.isVisible())
            w.cmdCancel->click(); // so that a window the keys missed ends the test
    };
    bounded([&] { m.transfers().zRemoteSubs_Download_Click(); });

    ASSERT_EQ(watch.windows, 1);
    auto shown = watch.shown;
    EXPECT_EQ(shown[QStringLiteral("title")], QStringLiteral("Downloading 3 Folders (Moving)"));
    EXPECT_EQ(shown[QStringLiteral("lblSubName")], QStringLiteral("Tree"));
    EXPECT_EQ(shown[QStringLiteral("lblInsideSubs")], QStringLiteral(" 2"));
    EXPECT_EQ(shown[QStringLiteral("lblNFiles")], QStringLiteral(" 2"));
    EXPECT_EQ(shown[QStringLiteral("lblSrcPath")], QStringLiteral("/pub"));
    EXPECT_EQ(shown[QStringLiteral("lblDestPath")], Q(into));
    EXPECT_EQ(shown[QStringLiteral("lblToLCase1")], QStringLiteral("-"));
    EXPECT_EQ(shown[QStringLiteral("lblToLCase2")], QStringLiteral("0"));
    EXPECT_EQ(shown[QStringLiteral("lblProgress")], QStringLiteral("Downloading folder 1 of 3"));
    EXPECT_EQ(shown[QStringLiteral("cmdTransfer")], QStringLiteral("Download "));
    EXPECT_EQ(shown[QStringLiteral("cmdCancel")], QStringLiteral("2820,2400"));
    EXPECT_EQ(shown[QStringLiteral("cmdClose")], QStringLiteral("0"));
    EXPECT_EQ(shown[QStringLiteral("height")], QStringLiteral("2895"));
    EXPECT_TRUE(recordBefore.empty());

    EXPECT_EQ(finished[QStringLiteral("title")],
              QStringLiteral("Downloading 3 Folders (Moving) - Finished"));
    EXPECT_EQ(finished[QStringLiteral("lblProgress")], QStringLiteral("Downloading folder 3 of 3"));
    EXPECT_EQ(finished[QStringLiteral("cmdTransfer")], QStringLiteral("-"));
    EXPECT_EQ(finished[QStringLiteral("cmdCancel")], QStringLiteral("-"));
    EXPECT_EQ(finished[QStringLiteral("cmdClose")], QStringLiteral("1"));

    EXPECT_EQ(tree.read("into/Tree/x.txt"), x);
    EXPECT_EQ(tree.read("into/Tree/sub/y ü.bin"), y);
    EXPECT_TRUE(fs::is_directory(tree.file("into/Tree/sub/deeper")));
    // The made folders joined the local tree; the top server folder is listed again.
    for (const char* made : {"/Tree", "/Tree/sub", "/Tree/sub/deeper"}) {
        QTreeWidgetItem* node = FindNode(m.TView1, Q(into + made));
        ASSERT_NE(node, nullptr) << made;
        EXPECT_EQ(childTexts(node->parent()).count(node->text(0)), 1) << made;
    }
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/Tree"));
    EXPECT_EQ(rowTexts(m.ListView2), QStringList{QStringLiteral("x.txt")});
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(TransferTest, SingularTitleAndCancelBeforeTheTransferSendsNothing)
{
    tree.write("local/Solo/file.txt", "x");
    site.mkdir("pub");
    startServer();
    Main& m = connect();
    m.zConfirmUD->setChecked(true);
    m.zToLCase->setChecked(true);
    m.panes().SetPath_Local(Q(local + "/Solo"));
    SubsWatch watch(m);
    watch.onShown = [](TransferSubs& w) { w.cmdCancel->click(); };
    bounded([&] { m.transfers().zLocalSubs_Upload_Click(); });
    EXPECT_EQ(watch.shown[QStringLiteral("title")], QStringLiteral("Uploading 1 Folder (Copying)"));
    EXPECT_EQ(watch.shown[QStringLiteral("lblInsideSubs")], QStringLiteral(" 0"));
    EXPECT_EQ(watch.shown[QStringLiteral("lblToLCase1")],
              QStringLiteral("Converting file name characters to lower case"));
    EXPECT_EQ(watch.shown[QStringLiteral("lblToLCase2")], QStringLiteral("1"));
    EXPECT_EQ(watch.shown[QStringLiteral("cmdTransfer")], QStringLiteral("Upload "));
    EXPECT_FALSE(engineRan());
    EXPECT_FALSE(fs::exists(site.file("pub/Solo")));
}

// One folder's "Yes To All" makes only the next folder's job go without questions.
// The engine's answers come from the same list in every run, so each run that asks
// answers "Yes To All" at once; which runs asked tells which jobs had the setting.
// "Yes To All" once holds for every folder after it: a tree uploaded over what the
// server holds asks once. A folder of one file is asked with all four answers, since
// they reach the folders that follow.
TEST_F(TransferTest, YesToAllOnceHoldsForEveryFolderThatFollows)
{
    struct Folder
    {
        const char* path;
        int files;
    };
    const Folder folders[] = {{"T", 1}, {"T/A", 2}, {"T/A/B", 1}, {"T/A/B/C", 2}};
    for (const Folder& f : folders) {
        const std::string folder = f.path;
        const std::string name = folder.substr(folder.rfind('/') + 1);
        for (int i = 1; i <= f.files; ++i) {
            const std::string file = folder + "/" + name + std::to_string(i) + ".txt";
            tree.write("local/" + file, "new");
            site.write("pub/" + file, "old");
        }
    }
    startServer();
    Main& m = connect();
    m.zConfirmOW->setChecked(true);
    m.panes().SetPath_Local(Q(local + "/T"));
    answers({"Yes To All"});
    bounded([&] { m.transfers().zLocalSubs_Upload_Click(); });

    std::vector<std::string> asked, buttons;
    for (const auto& line : engineRecord())
        if (line.rfind("replace\t", 0) == 0) {
            auto field = [&line](const std::string& key) {
                const auto at = line.find(key + "=") + key.size() + 1;
                return line.substr(at, line.find('\t', at) - at);
            };
            asked.push_back(field("lblFName"));
            buttons.push_back(field("buttons"));
        }
    // T, a folder of one file, asked once with all four answers; nothing after it.
    EXPECT_EQ(asked, (std::vector<std::string>{"'T1.txt'"}));
    EXPECT_EQ(buttons,
              (std::vector<std::string>{"Yes@840,Yes to &All@2160,No@3480,Cancel@4800"}));
    for (const char* f : {"pub/T/T1.txt", "pub/T/A/A2.txt", "pub/T/A/B/B1.txt", "pub/T/A/B/C/C2.txt"})
        EXPECT_EQ(site.read(f), "new") << f;

    // A plain upload of one file still asks with "Yes" and "No" alone.
    answers({"No"});
    m.panes().SetPath_Remote(QStringLiteral("/pub/T"));
    ASSERT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/T"));
    select(m.ListView1, {QStringLiteral("T1.txt")});
    bounded([&] { ASSERT_TRUE(choose(m.commands().menus().zLocalFiles_Upload)); });
    bool single = false;
    for (const auto& line : engineRecord())
        if (line.rfind("replace\t", 0) == 0)
            single = line.find("buttons=Yes@3480,No@4800") != std::string::npos;
    EXPECT_TRUE(single);
}

// A folder job that is cancelled, by the replace question's Cancel or by the user
// ending the engine's run, ends the whole folder transfer.
TEST_F(TransferTest, ACancelledFolderJobStopsTheFoldersAfterIt)
{
    struct Case
    {
        const char* top;
        std::vector<std::string> answers;
        bool secondExists;
        bool firstExists = false;
    };
    // A folder of one file asked and closed without a button (Esc, the close box): the
    // Cancel button it shows is the answer.
    const Case cases[] = {{"Q", {"Cancel"}, true},
                          {"E", {"Running:Esc"}, false},
                          {"X", {"Close"}, false, true}};
    site.mkdir("pub");
    for (const Case& c : cases) {
        const std::string top = c.top;
        tree.write("local/" + top + "/one.txt", "1");
        tree.write("local/" + top + "/A/two.txt", "2");
        tree.write("local/" + top + "/A/two more.txt", "2");
        tree.write("local/" + top + "/A/B/three.txt", "3");
        if (c.secondExists)
            site.write("pub/" + top + "/A/two.txt", "old");
        if (c.firstExists)
            site.write("pub/" + top + "/one.txt", "old");
    }
    startServer();
    Main& m = connect();
    m.zConfirmOW->setChecked(true);
    // With confirmation the folder window waits for its button; a Cancel in a job ends
    // it at once, with no second Cancel needed.
    m.zConfirmUD->setChecked(true);
    SubsWatch watch(m);
    bool closedByItself = false;
    watch.onShown = [&](TransferSubs& w) {
        w.cmdTransfer->click();
        closedByItself = !w.isVisible();
        if (!closedByItself)
            w.cmdCancel->click();
    };
    for (const Case& c : cases) {
        const std::string top = c.top;
        answers(c.answers);
        m.panes().SetPath_Local(Q(local + "/" + top));
        closedByItself = false;
        bounded([&] { m.transfers().zLocalSubs_Upload_Click(); });
        EXPECT_TRUE(closedByItself) << top;
        if (c.secondExists) {
            // The first folder went; the second was asked about and cancelled.
            EXPECT_EQ(site.read("pub/" + top + "/one.txt"), "1");
            EXPECT_EQ(site.read("pub/" + top + "/A/two.txt"), "old");
        } else {
            EXPECT_FALSE(fs::exists(site.file("pub/" + top + "/A"))) << top;
        }
        if (c.firstExists) {
            EXPECT_EQ(site.read("pub/" + top + "/one.txt"), "old");
        }
        EXPECT_FALSE(fs::exists(site.file("pub/" + top + "/A/B"))) << top;
        EXPECT_TRUE(m.isEnabled());
        EXPECT_FALSE(m.transfers().running());
    }
}

TEST_F(TransferTest, ATreeWithoutBytesMakesEveryFolderAndStartsNoEngine)
{
    tree.mkdir("local/Empty/a/b/c");
    tree.mkdir("local/Empty/d");
    tree.write("local/Empty/d/zero.txt", "");
    site.mkdir("pub");
    startServer();
    Main& m = connect();
    // A "Yes To All" left from an earlier run is not read back for folders that
    // start no engine.
    WriteSetting("Transfer", "Transfer.Exe Last Overwrite Choice", "Yes To All");
    m.panes().SetPath_Local(Q(local + "/Empty"));
    bounded([&] { m.transfers().zLocalSubs_Upload_Click(); });
    for (const char* f : {"pub/Empty", "pub/Empty/a", "pub/Empty/a/b", "pub/Empty/a/b/c",
                          "pub/Empty/d"})
        EXPECT_TRUE(fs::is_directory(site.file(f))) << f;
    EXPECT_FALSE(engineRan());
    EXPECT_EQ(read("Transfer", "Transfer.Exe Last Overwrite Choice"), "Error"); // written empty
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}

// A link back up the tree is not followed (the walk ends), and a folder that cannot
// be read is said after the rest went, in one box and in the server log, together with
// every entry the walk left out: the linked folders, a FIFO and a dangling link (a link
// to a file goes as that file).
TEST_F(TransferTest, LinkLoopsAreNotFollowedAndUnreadFoldersAreSaid)
{
    tree.write("local/L/a.txt", "top");
    tree.write("local/L/sub/b.txt", "below");
    tree.write("local/L/locked/c.txt", "unseen");
    fs::create_directory_symlink(local + "/L", local + "/L/sub/loop");
    fs::create_directory_symlink("/", local + "/L/root");
    fs::create_symlink(local + "/L/nothing", local + "/L/sub/gone");
    fs::create_symlink(local + "/L/a.txt", local + "/L/sub/same.txt");
    ASSERT_EQ(::mkfifo((local + "/L/pipe").c_str(), 0600), 0);
    fs.unlistable.push_back(local + "/L/locked");
    site.mkdir("pub");
    startServer();
    Main& m = connect();
    m.panes().SetPath_Local(Q(local + "/L"));
    SubsWatch watch(m);
    bounded([&] { m.transfers().zLocalSubs_Upload_Click(); });

    EXPECT_EQ(watch.shown[QStringLiteral("title")], QStringLiteral("Uploading 3 Folders (Copying)"));
    EXPECT_EQ(watch.shown[QStringLiteral("lblNFiles")], QStringLiteral(" 3"));
    EXPECT_EQ(site.read("pub/L/a.txt"), "top");
    EXPECT_EQ(site.read("pub/L/sub/b.txt"), "below");
    EXPECT_EQ(site.read("pub/L/sub/same.txt"), "top");
    EXPECT_FALSE(fs::exists(site.file("pub/L/pipe")));
    EXPECT_FALSE(fs::exists(site.file("pub/L/sub/gone")));
    EXPECT_TRUE(fs::is_directory(site.file("pub/L/locked")));
    EXPECT_FALSE(fs::exists(site.file("pub/L/locked/c.txt")));
    EXPECT_FALSE(fs::exists(site.file("pub/L/sub/loop")));
    EXPECT_FALSE(fs::exists(site.file("pub/L/root")));
    ASSERT_EQ(boxes.size(), 1u);
    const QStringList skipped = {Q(local + "/L/pipe"), Q(local + "/L/root"), Q(local + "/L/sub/gone"),
                                 Q(local + "/L/sub/loop")};
    QStringList said;
    for (const QString& line : boxes[0].text.split(QLatin1Char('\r')))
        if (line.startsWith(Q(local)))
            said << line;
    said.sort();
    EXPECT_EQ(said, QStringList{Q(local + "/L/locked")} + skipped);
    EXPECT_TRUE(boxes[0].text.startsWith(TransferTexts::UnreadFolders({Q(local + "/L/locked")}) +
                                         QStringLiteral("\r\rThese were not transferred")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Skerrow FTP"));
    EXPECT_TRUE(m.serverLog().text().contains(TransferTexts::UnreadFolderLog(
        Q(local + "/L/locked")).trimmed()));
    for (const QString& entry : skipped)
        EXPECT_TRUE(m.serverLog().text().contains(TransferTexts::SkippedEntryLog(entry).trimmed()))
            << entry.toStdString();
}

// An engine job whose connection is gone for good (every session of this server ends
// after one file, so three new log-ins per connection cannot finish the folder) says so
// in its one box; the folder transfer stops the folders after it without a box of its
// own, and its server log names them.
TEST_F(TransferTest, AFolderJobWhoseConnectionIsGoneStopsTheFoldersAfterIt)
{
    for (int i = 0; i < 20; ++i)
        site.write("pub/L/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    site.write("pub/L/sub/later.txt", "later");
    FtpTestServerOptions options;
    options.dropSessions = 1000;
    server = std::make_unique<FtpTestServer>(site.path(), options);
    ASSERT_TRUE(server->start()) << server->error();
    Main& m = connect(QStringLiteral("/pub/L"));
    SubsWatch watch(m);
    bounded([&] { m.transfers().zRemoteSubs_Download_Click(); });

    EXPECT_TRUE(boxes.empty()) << boxTexts().join(" | ").toStdString();
    int engineBoxes = 0;
    for (const auto& line : engineRecord())
        if (line.rfind("box\t", 0) == 0) {
            ++engineBoxes;
            EXPECT_NE(line.find("Can't Connect To Server"), std::string::npos) << line;
        }
    EXPECT_EQ(engineBoxes, 1);
    EXPECT_FALSE(fs::exists(local + "/L/sub/later.txt"));
    EXPECT_TRUE(m.serverLog().text().contains(
        TransferTexts::NotTriedFolderLog(QStringLiteral("/pub/L/sub")).trimmed()));
}

// A server folder that lists as its parent (a link shown as a folder) is a loop and is
// not entered; folders whose local path would pass the most a local path may have are
// left out with what is below them. Everything else arrives, and one message at the end
// names what did not, with the reason.
TEST_F(TransferTest, DownloadFolderLeavesOutLoopsAndPathsTheLocalSideCannotHold)
{
    site.write("pub/T/a.txt", "top");
    fs::create_directory_symlink(".", site.file("pub/T/loop"));
    // A chain of 250-byte names: the server holds it (its paths stay within the 2048
    // bytes pyftpdlib takes in a command), but below a long local folder the local paths
    // pass 4095 bytes some levels down.
    std::string deep = "pub/T/deep";
    std::vector<std::string> levels;
    for (int i = 0; i < 8; ++i) {
        levels.push_back(std::string(249, static_cast<char>('a' + i)) + std::to_string(i % 10));
        deep += "/" + levels.back();
        site.write(deep + "/f.txt", "level " + std::to_string(i));
    }
    std::string into = tree.mkdir("into");
    for (int i = 0; i < 9; ++i) {
        into += "/" + std::string(250, 'x');
        fs::create_directory(into);
    }
    startServer();
    Main& m = connect(QStringLiteral("/pub/T"));
    m.panes().SetPath_Local(Q(into));
    SubsWatch watch(m);
    bounded([&] { m.transfers().zRemoteSubs_Download_Click(); });

    EXPECT_EQ(watch.windows, 1);
    EXPECT_EQ(ReadFile(into + "/T/a.txt"), "top") << boxTexts().join(" | ").toStdString();
    EXPECT_FALSE(fs::exists(into + "/T/loop"));
    // The levels that fit arrived, each with its file; the first that does not is named.
    std::string local = into + "/T/deep";
    size_t arrived = 0;
    for (const std::string& level : levels) {
        if ((local + "/" + level).size() > LocalPathMax)
            break;
        local += "/" + level;
        EXPECT_EQ(ReadFile(local + "/f.txt"), "level " + std::to_string(arrived));
        ++arrived;
    }
    ASSERT_GT(arrived, 0u);
    ASSERT_LT(arrived, levels.size());
    std::string firstLeft = "/pub/T/deep";
    for (size_t i = 0; i <= arrived; ++i)
        firstLeft += "/" + levels[i];
    ASSERT_EQ(boxes.size(), 1u) << boxTexts().join(" | ").toStdString();
    const QString text = boxes[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("These 2 were not transferred:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/pub/T/loop (it lists the same names, sizes and "
                                             "dates as /pub/T, a loop)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(Q(firstLeft) + QStringLiteral(" (its local path would be ")))
        << text.toStdString();
    EXPECT_TRUE(m.serverLog().text().contains(QStringLiteral("not transferred: /pub/T/loop")));
}

TEST(LocalPathProblem, NamesAndPathsPastTheLocalLimits)
{
    EXPECT_EQ(LocalPathProblem("/home/jo", std::string(255, 'n')), "");
    EXPECT_EQ(LocalPathProblem("/home/jo", std::string(256, 'n')),
              "its name is 256 bytes long, more than the 255 a local name may have");
    const std::string folder = "/" + std::string(4000, 'f');
    EXPECT_EQ(LocalPathProblem(folder, std::string(93, 'n')), "");
    EXPECT_EQ(LocalPathProblem(folder, std::string(94, 'n')),
              "its local path would be 4096 bytes long, more than the 4095 a local path may "
              "have");
}

// Folder names that are not UTF-8 on either side: the walk's rows, the folder pairs, the
// folders made and the engine's jobs all keep the bytes, and the new nodes show them
// with replacement marks.
TEST_F(TransferTest, FolderNamesThatAreNotUtf8TravelAsTheirBytesBothWays)
{
    tree.write("local/d\xe9j\xe0/s\xfc/in.txt", "in");
    tree.write("local/d\xe9j\xe0/caf\xe9.txt", "top");
    site.write("pub/r\xe9p/sub\xe8/f.txt", "f");
    site.write("pub/r\xe9p/g\xff.txt", "g");
    const std::string into = tree.mkdir("into\xe9");
    startServer();
    Main& m = connect();
    m.panes().SetPath_Local(Q(local + "/d\xe9j\xe0"));
    bounded([&] { m.transfers().zLocalSubs_Upload_Click(); });
    EXPECT_EQ(site.read("pub/d\xe9j\xe0/s\xfc/in.txt"), "in");
    EXPECT_EQ(site.read("pub/d\xe9j\xe0/caf\xe9.txt"), "top");
    QTreeWidgetItem* made = FindNode(m.TView2, Q("/pub/d\xe9j\xe0/s\xfc"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->text(0), QString::fromUtf8("s\xfc"));

    m.panes().SetPath_Local(Q(into));
    ASSERT_EQ(m.lblLocalPath->text(), Q(into));
    for (const QString& row :
         {QStringLiteral("Copy"), QStringLiteral("TView2"), Q(into), Q("/pub/r\xe9p")})
        m.lstClipBoard->addItem(row);
    bounded([&] { m.transfers().zRemoteSubs_Download_Click(); });
    EXPECT_EQ(tree.read("into\xe9/r\xe9p/sub\xe8/f.txt"), "f");
    EXPECT_EQ(tree.read("into\xe9/r\xe9p/g\xff.txt"), "g");
    ASSERT_NE(FindNode(m.TView1, Q(into + "/r\xe9p/sub\xe8")), nullptr);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}
