// Upload Folder and Download Folder as the user runs them: whole trees through real
// engine processes and the pyftpdlib server, the window "Transferring Folders" with
// and without confirmation, the hand-back answers between the folders' jobs, trees
// without files, link loops and folders that cannot be read.
#include "client/shell/serverlog.h"
#include "client/transfer/transfersubs.h"
#include "common/jobstring.h"
#include "common/settings.h"
#include "tests/client/transfer_fixture.h"

#include <QApplication>
#include <QListWidget>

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
                {QStringLiteral("pairs"), pairs.join(QLatin1Char('|'))}};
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
    EXPECT_EQ(shown[QStringLiteral("lblNFiles")], QStringLiteral(" 4"));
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
                                                "Uploading 1 File (Copying)"}));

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
