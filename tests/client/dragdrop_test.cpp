// Drag and drop between the four views and from the desktop: the drop table, the drag
// starts (buttons, distance, the trees' delay, roots), the icons, the drag-over rules
// and their refusals, the drop highlight, the tree's auto-scroll, and drops that copy
// files across the sides through real engine runs against the pyftpdlib server.
#include "client/clipboard/confirmreplaceftp.h"
#include "tests/client/dragdrop_fixture.h"

#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QUrl>

namespace {

const QString L1 = QStringLiteral("ListView1"), T1 = QStringLiteral("TView1"),
              L2 = QStringLiteral("ListView2"), T2 = QStringLiteral("TView2");

} // namespace

TEST(DropTable, EveryCellOfTheTable)
{
    using V = DragView;
    using A = DropAction;
    struct Cell
    {
        V source, target;
        A action;
    };
    const Cell cells[] = {
        {V::ListView1, V::ListView1, A::Nothing},
        {V::ListView1, V::TView1, A::MoveLocalFiles},
        {V::ListView1, V::ListView2, A::UploadFiles},
        {V::ListView1, V::TView2, A::UploadFiles},
        {V::TView1, V::ListView1, A::Refused},
        {V::TView1, V::TView1, A::MoveLocalFolder},
        {V::TView1, V::ListView2, A::Refused},
        {V::TView1, V::TView2, A::UploadFolder},
        {V::ListView2, V::ListView1, A::DownloadFiles},
        {V::ListView2, V::TView1, A::DownloadFiles},
        {V::ListView2, V::ListView2, A::Nothing},
        {V::ListView2, V::TView2, A::MoveServerFiles},
        {V::TView2, V::ListView1, A::Refused},
        {V::TView2, V::TView1, A::DownloadFolder},
        {V::TView2, V::ListView2, A::Refused},
        {V::TView2, V::TView2, A::MoveServerFolder},
        {V::Desktop, V::ListView1, A::Refused},
        {V::Desktop, V::TView1, A::Refused},
        {V::Desktop, V::ListView2, A::UploadDropped},
        {V::Desktop, V::TView2, A::UploadDropped},
        {V::None, V::ListView2, A::Refused},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(DropActionFor(c.source, c.target), c.action)
            << ViewName(c.source).toStdString() << " -> " << ViewName(c.target).toStdString();
    for (V v : {V::ListView1, V::TView1, V::ListView2, V::TView2})
        EXPECT_EQ(ViewNamed(ViewName(v)), v);
    EXPECT_EQ(ViewNamed(QString()), V::None);
    EXPECT_EQ(ViewNamed(QStringLiteral("Desktop")), V::None);
}

TEST_F(DragDropTest, AListDragNeedsTheLeftButtonAloneAndTheDesktopsDragDistance)
{
    tree.write("local/a.txt", "a");
    tree.write("local/b.txt", "b");
    Main& m = startShown();
    QTreeWidgetItem* a = row(m.ListView1, QStringLiteral("a.txt"));
    ASSERT_TRUE(a);
    a->setSelected(true);

    pressMove(m.ListView1, a, Qt::RightButton);
    pressMove(m.ListView1, a, Qt::LeftButton | Qt::RightButton);
    pressMove(m.ListView1, a, Qt::LeftButton, QApplication::startDragDistance() - 2);
    EXPECT_EQ(drags, 0);
    EXPECT_TRUE(clipRows().isEmpty());

    pressMove(m.ListView1, a, Qt::LeftButton);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(clipRows(), (QStringList{QString(), L1, QString(), Q(local + "/a.txt")}));
    EXPECT_EQ(m.dragDrop().startIcon(), DragDrop::Drag1Pg);
    // The icons are the pointer: the drag's own for a place that takes it, NoDrop.Ico
    // where not; the picture beside the pointer is left empty.
    EXPECT_EQ(dragCursor.size(), QSize(32, 32));
    EXPECT_EQ(refusedCursor.size(), QSize(32, 32));
    EXPECT_LE(dragPixmap.width(), 1);
    // The drag's selection is kept while the drag goes on.
    EXPECT_TRUE(m.tmrRestoreLV1Selections->isActive());
}

TEST_F(DragDropTest, TheIconTellsHowManyFilesAreDragged)
{
    for (const char* name : {"1", "2", "3", "4", "5"})
        tree.write(std::string("local/f") + name, name);
    Main& m = startShown();
    struct Case
    {
        int selected;
        QString icon;
    };
    for (const Case& c :
         {Case{1, DragDrop::Drag1Pg}, Case{2, DragDrop::Drag2Pg}, Case{5, DragDrop::Drag3Pg}}) {
        m.ListView1->clearSelection();
        for (int i = 0; i < c.selected; ++i)
            m.ListView1->topLevelItem(i)->setSelected(true);
        // Pressed on a selected row: the other selected rows stay selected.
        dragFrom(m.ListView1, m.ListView1->topLevelItem(0));
        EXPECT_EQ(m.dragDrop().startIcon(), c.icon) << c.selected;
        EXPECT_EQ(clipRows().size(), 3 + c.selected);
    }
}

TEST_F(DragDropTest, AMissingIconLeavesThePlatformsOwnPicture)
{
    tree.write("local/a.txt", "a");
    std::filesystem::remove(tree.file("Drag1Pg.Ico"));
    Main& m = startShown();
    QTreeWidgetItem* a = row(m.ListView1, QStringLiteral("a.txt"));
    a->setSelected(true);
    dragFrom(m.ListView1, a);
    EXPECT_EQ(drags, 1);
    EXPECT_TRUE(dragCursor.isNull());
    EXPECT_TRUE(dragPixmap.isNull());
    EXPECT_FALSE(refusedCursor.isNull());
}

TEST_F(DragDropTest, ATreeDragWaitsAMomentAndDragsTheFolderPressed)
{
    tree.mkdir("local/Data");
    tree.mkdir("local/Data2");
    Main& m = startShown();
    localNode(local)->setExpanded(true);
    QTreeWidgetItem* data = localNode(local + "/Data");
    QTreeWidgetItem* data2 = localNode(local + "/Data2");
    ASSERT_TRUE(data && data2);

    pressMove(m.TView1, data, Qt::LeftButton, 20, false);
    EXPECT_EQ(drags, 0) << "a move in the first 100 ms";
    pressMove(m.TView1, data, Qt::RightButton);
    EXPECT_EQ(drags, 0);

    // Pressed on Data, moved on to Data2 with the button down: Data is dragged.
    // (The moves that started no drag were clicks: the folder pressed is listed.)
    const QString listed = m.lblLocalPath->text();
    EXPECT_EQ(listed, Q(local + "/Data"));
    const QPoint to = at(m.TView1, data2);
    const QPoint from = m.TView1->visualItemRect(data).center();
    mouse(m.TView1, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    m.panes().state.MouseDownTick -= 1000;
    mouse(m.TView1, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(m.TView1, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(clipRows(), (QStringList{QString(), T1, QString(), Q(local + "/Data")}));
    EXPECT_EQ(m.dragDrop().startIcon(), DragDrop::DragFldr);
    EXPECT_TRUE(m.tmrTVDragScroll->isActive());
    // The drag took the release: the tree shows the listed folder, nothing cleared.
    EXPECT_EQ(m.lblLocalPath->text(), listed);
    EXPECT_EQ(NodeKey(m.TView1->currentItem()), listed);
}

TEST_F(DragDropTest, RootsAreNeverDraggedButShortNamesAre)
{
    site.mkdir("ab");
    startServer();
    addVolume(tree.mkdir("vol"), platform::VolumeKind::Fixed);
    Main& m = connect(QStringLiteral("/"));
    show(m);
    QTreeWidgetItem* drives = m.TView1->topLevelItem(0);
    for (QTreeWidgetItem* root : {drives, FindNode(m.TView1, QStringLiteral("/")),
                                  FindNode(m.TView1, Q(tree.file("vol")))}) {
        ASSERT_TRUE(root);
        dragFrom(m.TView1, root);
    }
    dragFrom(m.TView2, m.TView2->topLevelItem(0));
    EXPECT_EQ(drags, 0);
    EXPECT_TRUE(clipRows().isEmpty());

    QTreeWidgetItem* ab = serverNode(QStringLiteral("/ab"));
    ASSERT_TRUE(ab);
    dragFrom(m.TView2, ab);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(clipRows(), (QStringList{QString(), T2, QString(), QStringLiteral("/ab")}));
}

TEST_F(DragDropTest, ListsRefuseFoldersAndTheServerListWantsAConnection)
{
    tree.write("local/a.txt", "a");
    tree.mkdir("local/Data");
    Main& m = startShown();
    DragDrop& d = m.dragDrop();
    QTreeWidgetItem* a = row(m.ListView1, QStringLiteral("a.txt"));
    a->setSelected(true);
    dragFrom(m.ListView1, a);

    // Off line: files over the server side show NoDrop.Ico.
    EXPECT_FALSE(over(m.ListView2, QPoint(20, 20)));
    EXPECT_TRUE(d.DropRefused);
    EXPECT_EQ(d.dragIcon(), DragDrop::NoDrop);
    // Back over their own list: taken (nothing happens there) and the icon is back.
    EXPECT_TRUE(over(m.ListView1, QPoint(20, 20)));
    EXPECT_EQ(d.dragIcon(), DragDrop::Drag1Pg);
    // A drop on the server list off line does nothing and empties the clipboard.
    dropOn(m.ListView2, QPoint(20, 20));
    EXPECT_TRUE(clipRows().isEmpty());
    EXPECT_FALSE(engineRan());

    // A folder over either list.
    localNode(local)->setExpanded(true);
    dragFrom(m.TView1, localNode(local + "/Data"));
    EXPECT_FALSE(over(m.ListView1, QPoint(20, 20)));
    EXPECT_FALSE(over(m.ListView2, QPoint(20, 20)));
    EXPECT_EQ(d.dragIcon(), DragDrop::NoDrop);

    // Data of another drag or program, or of a drag that is not the last one begun.
    auto* foreign = new QMimeData;
    foreign->setText(QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(over(m.ListView1, QPoint(20, 20), foreign));
    auto* stale = new QMimeData;
    stale->setData(DragDrop::MimeType, "1 1");
    EXPECT_FALSE(over(m.TView1, localNode(local), stale));
}

TEST_F(DragDropTest, TheTreeFindsTheNodeOnThePointersRowAndHighlightsIt)
{
    tree.write("local/a.txt", "a");
    tree.mkdir("local/Data/Sub/Deeper");
    site.write("pub/f.txt", "f");
    startServer();
    Main& m = connect();
    show(m);
    DragDrop& d = m.dragDrop();
    dragFrom(m.ListView2, row(m.ListView2, QStringLiteral("f.txt")));
    localNode(local)->setExpanded(true);
    localNode(local + "/Data")->setExpanded(true);
    localNode(local + "/Data/Sub")->setExpanded(true);
    QTreeWidgetItem* deeper = localNode(local + "/Data/Sub/Deeper");
    ASSERT_TRUE(deeper);

    // Anywhere along the row, also left of a deep node's text: that node.
    const QPoint p = at(m.TView1, deeper);
    EXPECT_TRUE(over(m.TView1, QPoint(1, p.y())));
    EXPECT_EQ(d.dropHighlight(m.TView1), deeper);
    EXPECT_EQ(deeper->background(0).color(), m.TView1->palette().color(QPalette::Highlight));
    EXPECT_EQ(d.dragIcon(), DragDrop::Drag1Pg);

    // The "Drives" root is never a target: refused, no highlight, and the listed
    // folder is selected again.
    EXPECT_FALSE(over(m.TView1, m.TView1->topLevelItem(0)));
    EXPECT_EQ(d.dragIcon(), DragDrop::NoDrop);
    EXPECT_EQ(d.dropHighlight(m.TView1), nullptr);
    EXPECT_EQ(deeper->data(0, Qt::BackgroundRole), QVariant());
    EXPECT_EQ(NodeKey(m.TView1->currentItem()), Q(local));

    EXPECT_TRUE(over(m.TView1, deeper));
    d.ClearDropHighLights();
    EXPECT_EQ(d.dropHighlight(m.TView1), nullptr);
    EXPECT_EQ(deeper->data(0, Qt::BackgroundRole), QVariant());

    // The drag leaves the tree: its highlight goes with it.
    EXPECT_TRUE(over(m.TView1, deeper));
    QDragLeaveEvent leave;
    QApplication::sendEvent(m.TView1->viewport(), &leave);
    EXPECT_EQ(d.dropHighlight(m.TView1), nullptr);
    EXPECT_EQ(deeper->data(0, Qt::BackgroundRole), QVariant());

    // While the press of the drag is one that collapsed a node, the drag-over keeps
    // its last verdict, icon and highlight.
    EXPECT_FALSE(over(m.TView1, m.TView1->topLevelItem(0)));
    m.panes().state.NodeCollapsed = true;
    EXPECT_FALSE(over(m.TView1, deeper));
    EXPECT_TRUE(d.DropRefused);
    EXPECT_EQ(d.dragIcon(), DragDrop::NoDrop);
    EXPECT_EQ(d.dropHighlight(m.TView1), nullptr);
    m.panes().state.NodeCollapsed = false;

    // Below the server tree's last row: no node, refused.
    m.ListView1->topLevelItem(0)->setSelected(true);
    dragFrom(m.ListView1, m.ListView1->topLevelItem(0));
    EXPECT_TRUE(over(m.TView2, serverNode(QStringLiteral("/pub"))));
    EXPECT_FALSE(over(m.TView2, QPoint(20, m.TView2->viewport()->height() - 2)));
    EXPECT_EQ(d.dropHighlight(m.TView2), nullptr);
    EXPECT_EQ(NodeKey(m.TView2->currentItem()), QStringLiteral("/pub"));
}

TEST_F(DragDropTest, LocalFilesOverTheServerTreeWantAConnection)
{
    tree.write("local/a.txt", "a");
    site.mkdir("pub/in");
    startServer();
    Main& m = connect();
    show(m);
    DragDrop& d = m.dragDrop();
    QTreeWidgetItem* a = row(m.ListView1, QStringLiteral("a.txt"));
    a->setSelected(true);
    dragFrom(m.ListView1, a);
    EXPECT_TRUE(over(m.TView2, serverNode(QStringLiteral("/pub/in"))));
    EXPECT_EQ(d.dragIcon(), DragDrop::Drag1Pg);
    m.cmdDisconnect->click();
    EXPECT_FALSE(m.panes().connected());
    m.TView2->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("stale")}));
    EXPECT_FALSE(over(m.TView2, m.TView2->topLevelItem(0)));
    EXPECT_EQ(d.dragIcon(), DragDrop::NoDrop);
}

TEST_F(DragDropTest, FilesDraggedAcrossTheSidesAreCopied)
{
    tree.write("local/up1.txt", std::string(3000, '1'));
    tree.write("local/up2.bin", std::string(70000, '2'));
    tree.write("local/up3.txt", "three");
    tree.mkdir("local/Data2");
    site.write("pub/down.txt", std::string(5000, 'd'));
    site.mkdir("pub/in");
    startServer();
    Main& m = connect();
    show(m);
    localNode(local)->setExpanded(true);

    // Two local files on the server list: uploaded into the folder it shows.
    TransferTest::select(m.ListView1, {QStringLiteral("up1.txt"), QStringLiteral("up2.bin")});
    dragFrom(m.ListView1, row(m.ListView1, QStringLiteral("up1.txt")));
    bounded([&] { dropOnEmpty(m.ListView2); });
    EXPECT_EQ(site.read("pub/up1.txt"), std::string(3000, '1'));
    EXPECT_EQ(site.read("pub/up2.bin"), std::string(70000, '2'));
    EXPECT_TRUE(clipRows().isEmpty());
    EXPECT_TRUE(row(m.ListView2, QStringLiteral("up2.bin")));

    // One local file on a server folder's node: uploaded into that folder.
    TransferTest::select(m.ListView1, {QStringLiteral("up3.txt")});
    dragFrom(m.ListView1, row(m.ListView1, QStringLiteral("up3.txt")));
    bounded([&] { dropOn(m.TView2, serverNode(QStringLiteral("/pub/in"))); });
    EXPECT_EQ(site.read("pub/in/up3.txt"), "three");
    EXPECT_FALSE(site.exists("pub/up3.txt"));
    EXPECT_TRUE(clipRows().isEmpty());

    // A server file on the local list: downloaded into the folder it shows.
    TransferTest::select(m.ListView2, {QStringLiteral("down.txt")});
    dragFrom(m.ListView2, row(m.ListView2, QStringLiteral("down.txt")));
    bounded([&] { dropOnEmpty(m.ListView1); });
    EXPECT_EQ(tree.read("local/down.txt"), std::string(5000, 'd'));
    EXPECT_TRUE(row(m.ListView1, QStringLiteral("down.txt")));
    EXPECT_TRUE(clipRows().isEmpty());

    // A server file on a local folder's node: downloaded there.
    TransferTest::select(m.ListView2, {QStringLiteral("down.txt")});
    dragFrom(m.ListView2, row(m.ListView2, QStringLiteral("down.txt")));
    bounded([&] { dropOn(m.TView1, localNode(local + "/Data2")); });
    EXPECT_EQ(tree.read("local/Data2/down.txt"), std::string(5000, 'd'));
    EXPECT_TRUE(clipRows().isEmpty());
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(DragDropTest, FilesDroppedFromTheDesktopOnTheServerSideAreUploaded)
{
    const std::string elsewhere = tree.mkdir("desk");
    tree.write("desk/one.txt", std::string(1234, 'o'));
    tree.write("desk/two words.txt", std::string(77, 't'));
    tree.write("local/keep.txt", "k");
    site.mkdir("pub/in");
    startServer();
    Main& m = connect();
    show(m);
    const QStringList urls = {QUrl::fromLocalFile(Q(elsewhere + "/one.txt")).toString(),
                              QUrl::fromLocalFile(Q(elsewhere + "/two words.txt")).toString()};

    bounded([&] {
        const QPoint p(20, 20);
        EXPECT_TRUE(over(m.ListView2, p, uris(urls)));
        dropOn(m.ListView2, p, uris(urls));
    });
    EXPECT_EQ(site.read("pub/one.txt"), std::string(1234, 'o'));
    EXPECT_EQ(site.read("pub/two words.txt"), std::string(77, 't'));
    // The local side shows its own folder again; the clipboard is empty.
    EXPECT_EQ(m.lblLocalPath->text(), Q(local));
    EXPECT_TRUE(clipRows().isEmpty());

    bounded([&] {
        QTreeWidgetItem* in = serverNode(QStringLiteral("/pub/in"));
        EXPECT_TRUE(over(m.TView2, in, uris(urls.mid(0, 1))));
        dropOn(m.TView2, at(m.TView2, in), uris(urls.mid(0, 1)));
    });
    EXPECT_EQ(site.read("pub/in/one.txt"), std::string(1234, 'o'));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(DragDropTest, DesktopDropsTheProgramDoesNotTake)
{
    tree.write("desk/one.txt", "o");
    startServer();
    Main& m = startShown();
    const QString file = QUrl::fromLocalFile(Q(tree.file("desk/one.txt"))).toString();
    // Off line, on the server side.
    EXPECT_FALSE(over(m.ListView2, QPoint(20, 20), uris({file})));
    // On the local side: the desktop's file manager moves local files itself.
    EXPECT_FALSE(over(m.ListView1, QPoint(20, 20), uris({file})));
    EXPECT_FALSE(over(m.TView1, m.TView1->topLevelItem(0), uris({file})));

    QStringList paths;
    struct Case
    {
        const char* url;
        bool taken;
    };
    for (const Case& c : {Case{"file:///tmp/x.txt", true}, Case{"file://localhost/tmp/x", true},
                          Case{"file://elsewhere.example/tmp/x", false},
                          Case{"http://example.org/x.txt", false}, Case{"sftp://h/x", false}}) {
        std::unique_ptr<QMimeData> data(uris({QString::fromLatin1(c.url)}));
        EXPECT_EQ(DragDrop::LocalPathsOf(data.get(), paths), c.taken) << c.url;
    }
    // A dropped path keeps its bytes, UTF-8 or not, as its percent-encoded form gives them.
    for (const auto& [url, bytes] :
         {std::pair{"file:///tmp/caf%E9%20x.txt", "/tmp/caf\xe9 x.txt"},
          std::pair{"file:///tmp/d%C3%A9j%C3%A0/a", "/tmp/d\xc3\xa9j\xc3\xa0/a"}}) {
        std::unique_ptr<QMimeData> data(uris({QString::fromLatin1(url)}));
        ASSERT_TRUE(DragDrop::LocalPathsOf(data.get(), paths)) << url;
        ASSERT_EQ(paths.size(), 1);
        EXPECT_EQ(NameBytes(paths[0]), bytes) << url;
    }
    // One foreign URL among local files refuses the whole drop.
    std::unique_ptr<QMimeData> mixed(uris({file, QStringLiteral("http://example.org/x")}));
    EXPECT_FALSE(DragDrop::LocalPathsOf(mixed.get(), paths));
    EXPECT_EQ(m.dragDrop().SourceOf(mixed.get()), DragView::None);
}

TEST_F(DragDropTest, TheDraggedFoldersOwnTreeScrollsInItsBand)
{
    for (int i = 0; i < 60; ++i)
        tree.mkdir("local/many/f" + std::to_string(100 + i));
    Main& m = startShown();
    DragDrop& d = m.dragDrop();
    localNode(local)->setExpanded(true);
    QTreeWidgetItem* many = localNode(local + "/many");
    many->setExpanded(true);
    dragFrom(m.TView1, many);
    ASSERT_EQ(clipRows().value(1), T1);
    ASSERT_TRUE(m.tmrTVDragScroll->isActive());
    m.tmrTVDragScroll->stop(); // ticked by hand below

    QScrollBar* bar = m.TView1->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int middle = bar->value();
    QPoint pointer;
    bool button = true;
    d.cursorPos = [&] { return m.centralWidget()->mapToGlobal(pointer); };
    d.leftButtonDown = [&] { return button; };
    const int x = m.TView1->geometry().center().x();

    // On the "Server:" strip below the local tree: one line down per tick.
    pointer = QPoint(x, m.lblServer->geometry().center().y());
    d.tmrTVDragScroll_Timer();
    d.tmrTVDragScroll_Timer();
    EXPECT_EQ(bar->value(), middle + 2);
    // On the "Local:" strip above it: one line up.
    pointer = QPoint(x, m.lblLocal->geometry().center().y());
    d.tmrTVDragScroll_Timer();
    EXPECT_EQ(bar->value(), middle + 1);
    // Over the tree itself, beside it, or below the band: no scrolling.
    for (QPoint p : {QPoint(x, m.TView1->geometry().center().y()),
                     QPoint(m.TView1->geometry().right() + 5, m.lblServer->geometry().center().y()),
                     QPoint(x, m.TView2->geometry().center().y())}) {
        pointer = p;
        d.tmrTVDragScroll_Timer();
        EXPECT_EQ(bar->value(), middle + 1);
    }
    // The other tree does not scroll for a local folder.
    EXPECT_EQ(m.TView2->verticalScrollBar()->value(), 0);

    // The button let go: the timer stops.
    m.tmrTVDragScroll->start();
    button = false;
    d.tmrTVDragScroll_Timer();
    EXPECT_FALSE(m.tmrTVDragScroll->isActive());
}

TEST_F(DragDropTest, LocalFilesDraggedOntoAnotherFolderMoveAndATakenNameGetsANewOne)
{
    tree.write("local/Data/a.txt", "moved a");
    tree.write("local/Data/b.txt", "moved b");
    tree.write("local/Data2/a.txt", "was there");
    Main& m = startShown();
    DragDrop& d = m.dragDrop();
    m.panes().SetPath_Local(Q(local + "/Data"));
    TransferTest::select(m.ListView1, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    dragFrom(m.ListView1, row(m.ListView1, QStringLiteral("a.txt")));
    EXPECT_EQ(d.startIcon(), DragDrop::Drag2Pg);

    // Onto their own folder: refused.
    EXPECT_FALSE(over(m.TView1, localNode(local + "/Data")));
    EXPECT_EQ(d.dragIcon(), DragDrop::NoDrop);
    // Onto another folder: moved, the taken name renamed, the list listed again.
    EXPECT_TRUE(over(m.TView1, localNode(local + "/Data2")));
    EXPECT_EQ(d.dragIcon(), DragDrop::Drag2Pg);
    dropOn(m.TView1, localNode(local + "/Data2"));
    EXPECT_EQ(tree.read("local/Data2/a.txt"), "was there");
    EXPECT_EQ(tree.read("local/Data2/a - Copy.txt"), "moved a");
    EXPECT_EQ(tree.read("local/Data2/b.txt"), "moved b");
    EXPECT_FALSE(tree.exists("local/Data/a.txt"));
    EXPECT_FALSE(tree.exists("local/Data/b.txt"));
    EXPECT_EQ(m.ListView1->topLevelItemCount(), 0);
    EXPECT_TRUE(clipRows().isEmpty());
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(DragDropTest, ALocalFolderMovesIntoAnotherFolderButNotIntoItselfOrItsParent)
{
    tree.write("local/Data/Sub/x.txt", "x");
    tree.mkdir("local/Data2");
    Main& m = startShown();
    DragDrop& d = m.dragDrop();
    localNode(local)->setExpanded(true);
    localNode(local + "/Data")->setExpanded(true);
    dragFrom(m.TView1, localNode(local + "/Data"));
    ASSERT_EQ(clipRows().value(3), Q(local + "/Data"));

    for (const std::string& refused : {local + "/Data/Sub", local + "/Data", local}) {
        EXPECT_FALSE(over(m.TView1, localNode(refused))) << refused;
        EXPECT_EQ(d.dragIcon(), DragDrop::NoDrop);
        EXPECT_EQ(d.dropHighlight(m.TView1), nullptr);
    }
    EXPECT_TRUE(over(m.TView1, localNode(local + "/Data2")));
    EXPECT_EQ(d.dragIcon(), DragDrop::DragFldr);
    EXPECT_EQ(d.dropHighlight(m.TView1), localNode(local + "/Data2"));

    // The button let go elsewhere: the scroll timer stops and takes the highlight.
    bool button = false;
    d.leftButtonDown = [&] { return button; };
    d.tmrTVDragScroll_Timer();
    EXPECT_FALSE(m.tmrTVDragScroll->isActive());
    EXPECT_EQ(d.dropHighlight(m.TView1), nullptr);

    dropOn(m.TView1, localNode(local + "/Data2"));
    EXPECT_EQ(tree.read("local/Data2/Data/Sub/x.txt"), "x");
    EXPECT_FALSE(tree.exists("local/Data"));
    EXPECT_EQ(localNode(local + "/Data"), nullptr);
    EXPECT_NE(localNode(local + "/Data2/Data"), nullptr);
    EXPECT_EQ(m.lblLocalPath->text(), Q(local + "/Data2/Data"));
    EXPECT_TRUE(clipRows().isEmpty());
}

TEST_F(DragDropTest, ServerFilesAndFoldersMoveWithinTheServer)
{
    site.write("pub/a.txt", "aaa");
    site.write("pub/b.txt", "new b");
    site.write("pub/dst/b.txt", "old b");
    site.write("pub/tree/c/f.txt", "f");
    site.mkdir("pub/dst2");
    startServer();
    int asked = 0;
    ConfirmReplaceFTP::setHook([&](ConfirmReplaceFTP& dialog) {
        ++asked;
        dialog.cmd[0]->click(); // Yes
    });
    Main& m = connect();
    show(m);
    DragDrop& d = m.dragDrop();
    serverNode(QStringLiteral("/pub"))->setExpanded(true);
    ASSERT_TRUE(LookAheadDone(m));

    TransferTest::select(m.ListView2, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    dragFrom(m.ListView2, row(m.ListView2, QStringLiteral("a.txt")));
    EXPECT_FALSE(over(m.TView2, serverNode(QStringLiteral("/pub"))));
    EXPECT_EQ(d.dragIcon(), DragDrop::NoDrop);
    dropOn(m.TView2, serverNode(QStringLiteral("/pub/dst")));
    EXPECT_EQ(site.read("pub/dst/a.txt"), "aaa");
    EXPECT_EQ(site.read("pub/dst/b.txt"), "new b");
    EXPECT_FALSE(site.exists("pub/a.txt"));
    EXPECT_FALSE(site.exists("pub/b.txt"));
    EXPECT_EQ(asked, 1) << "asked before b.txt was replaced";
    EXPECT_EQ(row(m.ListView2, QStringLiteral("a.txt")), nullptr);
    EXPECT_TRUE(clipRows().isEmpty());

    serverNode(QStringLiteral("/pub/tree"))->setExpanded(true);
    ASSERT_TRUE(LookAheadDone(m));
    dragFrom(m.TView2, serverNode(QStringLiteral("/pub/tree")));
    for (const char* refused : {"/pub", "/pub/tree", "/pub/tree/c"})
        EXPECT_FALSE(over(m.TView2, serverNode(QString::fromLatin1(refused)))) << refused;
    EXPECT_TRUE(over(m.TView2, serverNode(QStringLiteral("/pub/dst2"))));
    EXPECT_EQ(d.dragIcon(), DragDrop::DragFldr);
    dropOn(m.TView2, serverNode(QStringLiteral("/pub/dst2")));
    // Moved, never copied: the old tree is gone.
    EXPECT_EQ(site.read("pub/dst2/tree/c/f.txt"), "f");
    EXPECT_FALSE(site.exists("pub/tree"));
    EXPECT_EQ(serverNode(QStringLiteral("/pub/tree")), nullptr);
    EXPECT_NE(serverNode(QStringLiteral("/pub/dst2/tree/c")), nullptr);
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/dst2/tree"));
    EXPECT_TRUE(clipRows().isEmpty());
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    ConfirmReplaceFTP::setHook({});
}

// The drop writes its operation into the rows the drag wrote: a listed name that is
// not UTF-8 keeps its bytes through it.
TEST_F(DragDropTest, AServerNameThatIsNotUtf8IsMovedByItsBytes)
{
    site.write("pub/x\xff.txt", "ff");
    site.mkdir("pub/dst");
    startServer();
    Main& m = connect();
    show(m);
    TransferTest::select(m.ListView2, {QString::fromUtf8("x\xff.txt")});
    dragFrom(m.ListView2, m.ListView2->selectedItems().value(0));
    dropOn(m.TView2, serverNode(QStringLiteral("/pub/dst")));
    EXPECT_EQ(site.read("pub/dst/x\xff.txt"), "ff");
    EXPECT_FALSE(site.exists("pub/x\xff.txt"));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(DragDropTest, FoldersDraggedAcrossTheSidesAreCopiedWithTheirTrees)
{
    tree.write("local/Data/a.txt", std::string(2000, 'a'));
    tree.write("local/Data/Sub/b.txt", "b");
    site.write("pub/tree/c.txt", std::string(3000, 'c'));
    site.write("pub/tree/deep/d.txt", "d");
    startServer();
    Main& m = connect();
    show(m);
    localNode(local)->setExpanded(true);
    serverNode(QStringLiteral("/pub"))->setExpanded(true);
    ASSERT_TRUE(LookAheadDone(m));

    // A local folder on a server folder: its tree uploaded, the new folder shown.
    dragFrom(m.TView1, localNode(local + "/Data"));
    EXPECT_TRUE(over(m.TView2, serverNode(QStringLiteral("/pub"))));
    bounded([&] { dropOn(m.TView2, serverNode(QStringLiteral("/pub"))); });
    EXPECT_EQ(site.read("pub/Data/a.txt"), std::string(2000, 'a'));
    EXPECT_EQ(site.read("pub/Data/Sub/b.txt"), "b");
    EXPECT_TRUE(tree.exists("local/Data/a.txt")) << "across the sides a drop copies";
    EXPECT_EQ(m.lblServerPath->text(), QStringLiteral("/pub/Data"));
    EXPECT_TRUE(clipRows().isEmpty());

    // A server folder on a local folder: its tree downloaded, the new folder shown.
    dragFrom(m.TView2, serverNode(QStringLiteral("/pub/tree")));
    EXPECT_TRUE(over(m.TView1, localNode(local)));
    bounded([&] { dropOn(m.TView1, localNode(local)); });
    EXPECT_EQ(tree.read("local/tree/c.txt"), std::string(3000, 'c'));
    EXPECT_EQ(tree.read("local/tree/deep/d.txt"), "d");
    EXPECT_TRUE(site.exists("pub/tree/c.txt"));
    EXPECT_EQ(m.lblLocalPath->text(), Q(local + "/tree"));
    EXPECT_TRUE(clipRows().isEmpty());
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(DragDropTest, TwoFilesAndAFolderFromTheDesktopAreUploaded)
{
    tree.write("desk/one.txt", std::string(1234, 'o'));
    tree.write("desk/two.txt", "two");
    tree.write("desk/Folder/inner.txt", "inner");
    tree.write("desk/Folder/Deeper/last.txt", "last");
    site.mkdir("pub");
    startServer();
    Main& m = connect();
    show(m);
    QStringList urls;
    for (const char* p : {"desk/one.txt", "desk/two.txt", "desk/Folder"})
        urls << QUrl::fromLocalFile(Q(tree.file(p))).toString();
    bounded([&] {
        const QPoint p(20, 20);
        EXPECT_TRUE(over(m.ListView2, p, uris(urls)));
        dropOn(m.ListView2, p, uris(urls));
    });
    EXPECT_EQ(site.read("pub/one.txt"), std::string(1234, 'o'));
    EXPECT_EQ(site.read("pub/two.txt"), "two");
    EXPECT_EQ(site.read("pub/Folder/inner.txt"), "inner");
    EXPECT_EQ(site.read("pub/Folder/Deeper/last.txt"), "last");
    EXPECT_TRUE(tree.exists("desk/one.txt"));
    EXPECT_EQ(m.lblLocalPath->text(), Q(local));
    EXPECT_TRUE(clipRows().isEmpty());
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
}
