#include "client/clipboard/dragdrop.h"

#include "client/clipboard/clipboard.h"
#include "client/clipboard/localpaste.h"
#include "client/clipboard/serverpaste.h"
#include "client/commands/commands.h"

#include "client/panes/locallist.h"
#include "client/panes/localtree.h"
#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/transfer/transfers.h"
#include "common/paths.h"
#include "common/settings.h"
#include "platform/busyguard.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QSysInfo>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

const QString DragDrop::MimeType = QStringLiteral("application/x-skerrowftp-drag");
const QString DragDrop::DragFldr = QStringLiteral("DragFldr.Ico");
const QString DragDrop::Drag1Pg = QStringLiteral("Drag1Pg.Ico");
const QString DragDrop::Drag2Pg = QStringLiteral("Drag2Pg.Ico");
const QString DragDrop::Drag3Pg = QStringLiteral("Drag3Pg.Ico");
const QString DragDrop::NoDrop = QStringLiteral("NoDrop.Ico");

namespace {

// The hit test of a folder tree steps along the pointer's row from here, so that a
// row is found wherever its node's text begins.
constexpr float HitFirstTwips = 280;
constexpr float HitStepTwips = 140;
// A tree drag starts only this long after the press: a click that moves a little
// while it expands a node is no drag.
constexpr qint64 TreeDragDelayMs = 100;
constexpr uint16_t RenameOnCollision = 0x0008;

QString LocalParent(const QString& path)
{
    std::string parent, name;
    SplitPath_Local(NameBytes(path), parent, name);
    return NameText(parent);
}

QString LocalName(const QString& path)
{
    std::string parent, name;
    SplitPath_Local(NameBytes(path), parent, name);
    return NameText(name);
}

void SplitRemote(const QString& path, QString& parent, QString& name)
{
    std::string p, n;
    SplitPath_Remote(NameBytes(path), p, n);
    parent = NameText(p);
    name = NameText(n);
}

QString JoinLocal(const QString& folder, const QString& name)
{
    return NameText(JoinPath_Local(NameBytes(folder), NameBytes(name)));
}

QString JoinRemote(const QString& folder, const QString& name)
{
    return NameText(JoinPath_Remote(NameBytes(folder), NameBytes(name)));
}

// A drag icon from the program folder; null when the file is missing or unreadable.
QPixmap DragIcon(const QString& file)
{
    return QPixmap(QString::fromStdString(ProgramFile(file.toStdString())));
}

int HighlightSlot(DragView view)
{
    return view == DragView::TView1 ? 0 : view == DragView::TView2 ? 1 : -1;
}

} // namespace

DragDrop::DragDrop(Main& main) : m_main(main), m_panes(main.panes())
{
    setObjectName(QStringLiteral("DragDrop"));
    for (QTreeWidget* view : {m_main.ListView1, m_main.TView1, m_main.ListView2, m_main.TView2}) {
        // Only the rows take drops; the views' own drag and drop of model rows is never
        // used, but it keeps a selection of several rows when one of them is pressed.
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
    }
    for (QTreeWidget* list : {m_main.ListView1, m_main.ListView2})
        list->setDragEnabled(true);
    cursorPos = [] { return QCursor::pos(); };
    leftButtonDown = [] { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; };
    connect(m_main.tmrTVDragScroll, &QTimer::timeout, this, &DragDrop::tmrTVDragScroll_Timer);
}

DragDrop::~DragDrop() = default;

QTreeWidget* DragDrop::viewOf(DragView view) const
{
    switch (view) {
    case DragView::ListView1:
        return m_main.ListView1;
    case DragView::TView1:
        return m_main.TView1;
    case DragView::ListView2:
        return m_main.ListView2;
    case DragView::TView2:
        return m_main.TView2;
    default:
        return nullptr;
    }
}

DragView DragDrop::viewAt(const QObject* viewport) const
{
    for (DragView v :
         {DragView::ListView1, DragView::TView1, DragView::ListView2, DragView::TView2})
        if (viewOf(v)->viewport() == viewport)
            return v;
    return DragView::None;
}

bool DragDrop::connected() const
{
    return !m_main.cmdConnect->isEnabledTo(&m_main);
}

Clipboard& DragDrop::clip() const
{
    return m_main.commands().clipboard();
}

// Row 0 of a drop: what the drop does with the items.
void DragDrop::setOperation(const QString& operation)
{
    Clipboard& c = clip();
    const QString destination = c.destination();
    // The item rows keep their paths' bytes.
    c.fill(operation, c.source(), c.itemPaths());
    c.setDestination(destination);
}

bool DragDrop::Available(DropAction action) const
{
    switch (action) {
    case DropAction::UploadFolder:
        return bool(m_main.commands().serverPaste().folderUpload);
    case DropAction::DownloadFolder:
        return bool(m_main.commands().localPaste().folderDownload);
    default:
        return true;
    }
}

// ---- the drag's data ----

QMimeData* DragDrop::lastDragData() const
{
    auto* data = new QMimeData;
    data->setData(MimeType, QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                                QByteArray::number(m_dragSerial));
    return data;
}

bool DragDrop::LocalPathsOf(const QMimeData* data, QStringList& paths)
{
    paths.clear();
    if (!data || !data->hasUrls())
        return false;
    const QString here = QSysInfo::machineHostName();
    for (const QUrl& url : data->urls()) {
        const QString host = url.host();
        // A file URL of another machine names no file of this one.
        if (!url.isLocalFile() ||
            !(host.isEmpty() || host == QLatin1String("localhost") || host == here))
            return false;
        // The path's bytes from its percent-encoded form: toLocalFile() decodes it as
        // UTF-8 and would turn a byte that is not into a replacement mark.
        const QString path = NameText(
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
        if (!path.startsWith(QLatin1Char('/')))
            return false;
        paths << path;
    }
    return !paths.isEmpty();
}

DragView DragDrop::SourceOf(const QMimeData* data) const
{
    if (!data)
        return DragView::None;
    if (data->hasFormat(MimeType)) {
        // Only a drag this process began last stands in the clipboard.
        const QByteArray ours = QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                                QByteArray::number(m_dragSerial);
        if (m_dragSerial == 0 || data->data(MimeType) != ours)
            return DragView::None;
        return ViewNamed(clip().source());
    }
    QStringList paths;
    return LocalPathsOf(data, paths) ? DragView::Desktop : DragView::None;
}

// ---- drag starts ----

bool DragDrop::ListMouseMove(DragView list, Qt::MouseButtons buttons, const QPoint&)
{
    QTreeWidget* view = viewOf(list);
    if (buttons != Qt::LeftButton || !view || view->topLevelItemCount() == 0)
        return false;
    const bool local = list == DragView::ListView1;
    // The drag replaces what a Cut or a Copy put on the clipboard.
    clip().fromList(QString(), local);
    const qsizetype count = clip().items().size();
    const QString icon = count == 1 ? Drag1Pg : count == 2 ? Drag2Pg : Drag3Pg;
    // The restore timer runs while the drag goes on: the drag runs in its own loop.
    (local ? m_main.tmrRestoreLV1Selections : m_main.tmrRestoreLV2Selections)->start();
    beginDrag(view, icon);
    return true;
}

bool DragDrop::TreeMouseMove(DragView tree, Qt::MouseButtons buttons, const QPoint& pos)
{
    QTreeWidget* view = viewOf(tree);
    const PaneState& s = m_panes.state;
    if (buttons != Qt::LeftButton || !view ||
        Panes::TickCount() - s.MouseDownTick < TreeDragDelayMs)
        return false;
    if (!view->itemAt(pos))
        return false;
    // The folder pressed, not the one the pointer has reached since.
    QTreeWidgetItem* node = m_panes.MouseNode();
    if (!node || node->treeWidget() != view)
        return false;
    // Roots are never dragged: the "Drives" root and the volumes below it, and the
    // server tree's root. Short folder names are ordinary folders.
    const QString key = NodeKey(node);
    if (tree == DragView::TView1) {
        if (key == PaneTexts::DrivesRoot || !node->parent() ||
            NodeKey(node->parent()) == PaneTexts::DrivesRoot)
            return false;
    } else if (!node->parent()) {
        return false;
    }
    clip().fill(QString(), ViewName(tree), {key});
    m_main.tmrTVDragScroll->start();
    beginDrag(view, DragFldr);
    return true;
}

void DragDrop::beginDrag(QTreeWidget* view, const QString& icon)
{
    m_startIcon = icon;
    m_showing = icon;
    DropRefused = false;
    ++m_dragSerial;
    m_pressViewport = nullptr;
    QPointer<QDrag> drag = new QDrag(view->viewport());
    drag->setMimeData(lastDragData());
    // The icon is the pointer, as it tells whether the place under it takes the drop;
    // a missing icon leaves the platform's own picture.
    const QPixmap picture = DragIcon(icon);
    if (!picture.isNull()) {
        QPixmap nothing(1, 1);
        nothing.fill(Qt::transparent);
        drag->setPixmap(nothing);
        drag->setDragCursor(picture, Qt::MoveAction);
        drag->setDragCursor(picture, Qt::CopyAction);
    }
    const QPixmap refused = DragIcon(NoDrop);
    if (!refused.isNull())
        drag->setDragCursor(refused, Qt::IgnoreAction);
    if (execDrag)
        execDrag(drag);
    else
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (drag)
        drag->deleteLater();
    afterDrag(view);
}

// The drag took the release of the press: what the press left for the view's Click
// is cleared as the Click would, and the tree shows the listed folder again.
void DragDrop::afterDrag(QTreeWidget* source)
{
    m_swallowRelease = true;
    PaneState& s = m_panes.state;
    s.ItemClicked = s.NodeExpanded = s.NodeCollapsed = false;
    QLabel* label = source == m_main.TView1   ? m_main.lblLocalPath
                    : source == m_main.TView2 ? m_main.lblServerPath
                                              : nullptr;
    if (label && !label->text().isEmpty())
        if (QTreeWidgetItem* node = FindNode(source, label->text()))
            source->setCurrentItem(node);
}

void DragDrop::showIcon(bool refused)
{
    if (!m_startIcon.isEmpty())
        m_showing = refused ? NoDrop : m_startIcon;
}

// ---- drag over ----

void DragDrop::ListDragOver(DragView target, DragView source)
{
    bool refused = source == DragView::TView1 || source == DragView::TView2;
    if (target == DragView::ListView1) {
        // The desktop's file manager moves local files itself; and with no folder
        // shown a download would have nowhere to go.
        if (source == DragView::Desktop || m_main.lblLocalPath->text().isEmpty())
            refused = true;
    } else if (source == DragView::ListView1 || source == DragView::Desktop) {
        if (!m_main.cmdDisconnect->isEnabledTo(&m_main) || m_main.TView2->selectedItems().isEmpty())
            refused = true;
    }
    if (!refused && !Available(DropActionFor(source, target)))
        refused = true;
    DropRefused = refused;
    if (source != DragView::Desktop)
        showIcon(refused);
}

QTreeWidgetItem* DragDrop::rowNode(QTreeWidget* tree, int y) const
{
    const float tpp = m_main.twipsPerPixel();
    const float width = tree->width() * tpp;
    float x = HitFirstTwips;
    QTreeWidgetItem* node = tree->itemAt(ToPixels(x, tpp), y);
    while (!node && x <= width) {
        x += HitStepTwips;
        node = tree->itemAt(ToPixels(x, tpp), y);
    }
    return node;
}

bool DragDrop::treeRefuses(DragView target, DragView source, QTreeWidgetItem* node) const
{
    const QString key = NodeKey(node);
    const QString item = clip().firstItem();
    if (target == DragView::TView1) {
        if (key == PaneTexts::DrivesRoot)
            return true;
        switch (source) {
        case DragView::ListView1:
            return key == LocalParent(item);
        case DragView::TView1: {
            const QTreeWidgetItem* dragged = FindNode(m_main.TView1, item);
            if (dragged && dragged->parent() == node)
                return true;
            return KeyWithin(key, item) ||
                   LocalTree::DriveState(node).startsWith(PaneTexts::NotReady);
        }
        case DragView::ListView2:
        case DragView::TView2:
            return false;
        default:
            return true;
        }
    }
    switch (source) {
    case DragView::ListView1:
    case DragView::TView1:
    case DragView::Desktop:
        return !connected();
    case DragView::ListView2: {
        QString parent, name;
        SplitRemote(item, parent, name);
        return key == parent;
    }
    case DragView::TView2: {
        const QTreeWidgetItem* dragged = FindNode(m_main.TView2, item);
        if (!dragged || !dragged->parent() || dragged->parent() == node)
            return true;
        return KeyWithin(key, item);
    }
    default:
        return true;
    }
}

void DragDrop::TreeDragOver(DragView target, DragView source, int y)
{
    // A press that collapsed a node: the drag-over keeps what it last decided.
    if (m_panes.state.NodeCollapsed)
        return;
    QTreeWidget* tree = viewOf(target);
    QTreeWidgetItem* node = rowNode(tree, y);
    setHighlight(tree, node);
    const bool refused =
        !node || treeRefuses(target, source, node) || !Available(DropActionFor(source, target));
    DropRefused = refused;
    if (source != DragView::Desktop)
        showIcon(refused);
    if (!refused)
        return;
    const QString listed =
        (target == DragView::TView1 ? m_main.lblLocalPath : m_main.lblServerPath)->text();
    if (!listed.isEmpty())
        if (QTreeWidgetItem* shown = FindNode(tree, listed))
            tree->setCurrentItem(shown);
    setHighlight(tree, nullptr);
    if (node)
        node->setSelected(false);
}

void DragDrop::setHighlight(QTreeWidget* view, QTreeWidgetItem* node)
{
    const int slot = HighlightSlot(view == m_main.TView1   ? DragView::TView1
                                   : view == m_main.TView2 ? DragView::TView2
                                                           : DragView::None);
    if (slot < 0)
        return;
    QString& key = m_highlight[slot];
    const QString next = NodeKey(node);
    if (key == next && (node || key.isEmpty()))
        return;
    if (QTreeWidgetItem* old = FindNode(view, key)) {
        old->setData(0, Qt::BackgroundRole, QVariant());
        old->setData(0, Qt::ForegroundRole, QVariant());
    }
    key = next;
    if (node) {
        const QPalette& p = view->palette();
        node->setBackground(0, p.brush(QPalette::Active, QPalette::Highlight));
        node->setForeground(0, p.brush(QPalette::Active, QPalette::HighlightedText));
    }
}

QTreeWidgetItem* DragDrop::dropHighlight(const QTreeWidget* view) const
{
    const int slot = view == m_main.TView1 ? 0 : view == m_main.TView2 ? 1 : -1;
    return slot < 0 ? nullptr : FindNode(view, m_highlight[slot]);
}

// The file lists never show a drop highlight: only the trees have one to clear.
void DragDrop::ClearDropHighLights()
{
    setHighlight(m_main.TView1, nullptr);
    setHighlight(m_main.TView2, nullptr);
}

// ---- drops ----

void DragDrop::ListView1_DragDrop(DragView source)
{
    ClipboardEmptier empty(clip());
    if (source == DragView::ListView2) {
        m_main.transfers().zRemoteFiles_Download_Click();
        m_panes.localList().zLocalFiles_Refresh_Click();
    }
    ClearDropHighLights();
}

void DragDrop::ListView2_DragDrop(DragView source, const QStringList& dropped)
{
    ClipboardEmptier empty(clip());
    ClearDropHighLights();
    if (source == DragView::ListView1) {
        clip().setDestination(m_main.lblServerPath->text());
        if (connected())
            m_main.transfers().zLocalFiles_Upload_Click();
    } else if (source == DragView::Desktop && connected()) {
        uploadDropped(dropped, m_main.lblServerPath->text());
    }
}

void DragDrop::TView1_DragDrop(DragView source, const QString& target, bool refused)
{
    Clipboard& c = clip();
    ClipboardEmptier empty(c);
    LocalTree& tree = m_panes.localTree();
    LocalPaste& paste = m_main.commands().localPaste();
    const QString item = c.firstItem();
    ClearDropHighLights();
    if (refused || target.isEmpty() || target == PaneTexts::DrivesRoot || target == item ||
        !tree.CheckDriveReady(target))
        return;
    c.setDestination(target);
    BusyGuard busy(&m_main);
    switch (source) {
    case DragView::TView1:
        // Within one side a drop moves.
        if (tree.CheckDriveReady(item)) {
            setOperation(ClipTexts::Cut);
            paste.pasteLocalFolder();
        }
        break;
    case DragView::ListView1:
        setOperation(ClipTexts::Cut);
        if (tree.CheckDriveReady(item)) {
            const LocalPaste::Outcome out = paste.ShellCopyMove(target, RenameOnCollision);
            // After a failure part of it may be done: the list shows what is left.
            if (!out.aborted || out.failed)
                m_panes.localList().zLocalFiles_Refresh_Click();
        }
        break;
    case DragView::TView2:
        setOperation(ClipTexts::Copy);
        if (paste.folderDownload) {
            paste.folderDownload();
            QString parent, name;
            SplitRemote(item, parent, name);
            const QString arrived = JoinLocal(target, name);
            if (QTreeWidgetItem* node = FindNode(m_main.TView1, arrived))
                m_main.TView1->setCurrentItem(node);
            m_panes.LoadFiles_Local(arrived);
        }
        break;
    case DragView::ListView2:
        setOperation(ClipTexts::Copy);
        m_main.transfers().zRemoteFiles_Download_Click();
        break;
    default:
        break;
    }
}

void DragDrop::TView2_DragDrop(DragView source, const QString& target, bool refused,
                               const QStringList& dropped)
{
    Clipboard& c = clip();
    ClipboardEmptier empty(c);
    ServerPaste& paste = m_main.commands().serverPaste();
    const QString item = c.firstItem();
    ClearDropHighLights();
    if (refused || target.isEmpty())
        return;
    BusyGuard busy(&m_main);
    if (source != DragView::Desktop && item == target)
        return;
    c.setDestination(target);
    auto showServerFolder = [this](const QString& path) {
        if (QTreeWidgetItem* node = FindNode(m_main.TView2, path))
            m_main.TView2->setCurrentItem(node);
        bool failure = false;
        m_panes.LoadFiles_Remote(path, failure);
    };
    QString parent, name;
    SplitRemote(item, parent, name);
    switch (source) {
    case DragView::TView2:
        // A server folder is only ever moved by a drag: renames, then the clean-up.
        setOperation(ClipTexts::Cut);
        if (paste.PasteServerFolder(target))
            showServerFolder(JoinRemote(target, name));
        break;
    case DragView::ListView2:
        setOperation(ClipTexts::Cut);
        paste.PasteServerFiles(target);
        m_panes.remoteList().zRemoteFiles_Refresh_Click();
        break;
    case DragView::ListView1:
        setOperation(ClipTexts::Copy);
        m_main.transfers().zLocalFiles_Upload_Click();
        break;
    case DragView::TView1:
        if (paste.folderUpload && m_panes.localTree().CheckDriveReady(item)) {
            setOperation(ClipTexts::Copy);
            paste.folderUpload();
            showServerFolder(JoinRemote(target, LocalName(item)));
        }
        break;
    case DragView::Desktop:
        uploadDropped(dropped, target);
        break;
    default:
        break;
    }
}

// Files and folders from the desktop go up as a drag from the local side would take
// them: the files of each folder through the local list (shown and selected there, so
// the upload and its check of what arrived are those of the list), each folder through
// the folder upload. The local side shows its folder again afterwards.
void DragDrop::uploadDropped(const QStringList& paths, const QString& destination)
{
    Clipboard& c = clip();
    const std::function<void()>& folderUpload = m_main.commands().serverPaste().folderUpload;
    QStringList folders, notTaken;
    QStringList groupOrder;
    QHash<QString, QStringList> filesOf;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            folders << path;
        } else if (info.isFile()) {
            const QString parent = LocalParent(path);
            if (!filesOf.contains(parent))
                groupOrder << parent;
            filesOf[parent] << LocalName(path);
        } else {
            notTaken << path;
        }
    }
    const QString before = m_main.lblLocalPath->text();
    for (const QString& folder : groupOrder) {
        const QStringList names = filesOf.value(folder);
        m_panes.SetPath_Local(folder);
        QTreeWidget* list = m_main.ListView1;
        if (m_main.lblLocalPath->text() != folder) {
            for (const QString& name : names)
                notTaken << JoinLocal(folder, name);
            continue;
        }
        list->clearSelection();
        QStringList found;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            if (names.contains(row->text(0))) {
                row->setSelected(true);
                found << row->text(0);
            }
        }
        for (const QString& name : names)
            if (!found.contains(name))
                notTaken << JoinLocal(folder, name);
        if (found.isEmpty())
            continue;
        QStringList items;
        for (const QString& name : found)
            items << JoinLocal(folder, name);
        c.fill(ClipTexts::Copy, ClipTexts::ListView1, items);
        c.setDestination(destination);
        m_main.transfers().zLocalFiles_Upload_Click();
    }
    for (const QString& folder : folders) {
        if (!folderUpload) {
            notTaken << folder;
            continue;
        }
        c.fill(ClipTexts::Copy, ClipTexts::TView1, {folder});
        c.setDestination(destination);
        folderUpload();
    }
    if (!groupOrder.isEmpty() && !before.isEmpty() && m_main.lblLocalPath->text() != before)
        m_panes.SetPath_Local(before);
    c.clear();
    if (!notTaken.isEmpty())
        MsgBox::exclaim(QStringLiteral("Not uploaded (no file or folder that can be read):\r") +
                            notTaken.join(QLatin1Char('\r')),
                        PaneTexts::Title, &m_main);
}

// ---- tree auto-scroll ----

void DragDrop::tmrTVDragScroll_Timer()
{
    const QString from = clip().source();
    QTreeWidget* tree = nullptr;
    QWidget* client = m_main.centralWidget();
    int bandTop = 0, bandBottom = 0;
    if (from == ViewName(DragView::TView1)) {
        tree = m_main.TView1;
        bandTop = m_main.lblLocal->y();
        bandBottom = m_main.TView2->y();
    } else if (from == ViewName(DragView::TView2)) {
        tree = m_main.TView2;
        bandTop = m_main.lblServer->y();
        bandBottom = client->mapFromGlobal(m_main.StatusBar->mapToGlobal(QPoint(0, 0))).y();
    } else {
        m_main.tmrTVDragScroll->stop();
        return;
    }
    const float tpp = m_main.twipsPerPixel();
    const QPoint p = client->mapFromGlobal(cursorPos());
    const float x = p.x() * tpp, y = p.y() * tpp;
    const QRect r = tree->geometry();
    const float left = r.x() * tpp, right = (r.x() + r.width()) * tpp;
    const float top = r.y() * tpp, bottom = (r.y() + r.height()) * tpp;
    if (x > left && x < right && y >= bandTop * tpp && y <= bandBottom * tpp) {
        if (y < top)
            tree->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (y > bottom)
            tree->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    if (!leftButtonDown()) {
        m_main.tmrTVDragScroll->stop();
        setHighlight(tree, nullptr);
    }
}

// ---- the views' events ----

void DragDrop::dragOver(QObject* viewport, QDropEvent* e, bool enter)
{
    const DragView target = viewAt(viewport);
    const DragView source = SourceOf(e->mimeData());
    if (source == DragView::None) {
        e->ignore();
        return;
    }
    auto* move = static_cast<QDragMoveEvent*>(e);
    if (target == DragView::ListView1 || target == DragView::ListView2)
        ListDragOver(target, source);
    else
        TreeDragOver(target, source, e->position().toPoint().y());
    if (source == DragView::Desktop && !DropRefused) {
        // A folder goes up through the folder upload only.
        QStringList paths;
        LocalPathsOf(e->mimeData(), paths);
        for (const QString& p : paths)
            if (!m_main.commands().serverPaste().folderUpload && QFileInfo(p).isDir())
                DropRefused = true;
    }
    if (DropRefused && !enter) {
        move->ignore();
        return;
    }
    // An entry is always taken so that the moves that follow are seen; the move that
    // comes with it gives the verdict.
    const Qt::DropAction action =
        source != DragView::Desktop && LocalView(source) == LocalView(target) ? Qt::MoveAction
                                                                              : Qt::CopyAction;
    if (e->possibleActions() & action)
        move->setDropAction(action);
    move->accept();
}

void DragDrop::drop(QObject* viewport, QDropEvent* e)
{
    const DragView target = viewAt(viewport);
    const DragView source = SourceOf(e->mimeData());
    if (source == DragView::None) {
        e->ignore();
        return;
    }
    QStringList dropped;
    if (source == DragView::Desktop)
        LocalPathsOf(e->mimeData(), dropped);
    QTreeWidgetItem* highlighted = dropHighlight(viewOf(target));
    const QString key = NodeKey(highlighted);
    const bool refused = DropRefused;
    e->acceptProposedAction();
    // The drop is taken at once and carried out after the drag has ended: the program
    // that dragged is not kept waiting, and the drag's own loop is over before a
    // transfer or a question runs.
    QTimer::singleShot(0, this, [this, target, source, key, refused, dropped] {
        switch (target) {
        case DragView::ListView1:
            ListView1_DragDrop(source);
            break;
        case DragView::ListView2:
            ListView2_DragDrop(source, dropped);
            break;
        case DragView::TView1:
            TView1_DragDrop(source, key, refused);
            break;
        case DragView::TView2:
            TView2_DragDrop(source, key, refused, dropped);
            break;
        default:
            break;
        }
    });
}

bool DragDrop::eventFilter(QObject* watched, QEvent* e)
{
    const DragView view = viewAt(watched);
    if (view == DragView::None)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        m_pressViewport = watched;
        m_pressPos = me->position().toPoint();
        m_pressOnRow = viewOf(view)->itemAt(m_pressPos) != nullptr;
        m_swallowRelease = false;
        return false;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        // A press beside the rows selects with a band as usual; a press on a row
        // leads to a drag or to nothing.
        if (watched != m_pressViewport || me->buttons() == Qt::NoButton || !m_pressOnRow)
            return false;
        const QPoint pos = me->position().toPoint();
        // A click whose pointer moves a little is still a click.
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return true;
        if (view == DragView::ListView1 || view == DragView::ListView2)
            ListMouseMove(view, me->buttons(), pos);
        else
            TreeMouseMove(view, me->buttons(), pos);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressViewport = nullptr;
        if (m_swallowRelease) {
            m_swallowRelease = false;
            return true;
        }
        return false;
    case QEvent::DragEnter:
        dragOver(watched, static_cast<QDropEvent*>(e), true);
        return true;
    case QEvent::DragMove:
        dragOver(watched, static_cast<QDropEvent*>(e), false);
        return true;
    case QEvent::DragLeave:
        // A tree the drag has left highlights no folder: only the place under the
        // pointer shows where a drop would go.
        if (view == DragView::TView1 || view == DragView::TView2)
            setHighlight(viewOf(view), nullptr);
        return true;
    case QEvent::Drop:
        drop(watched, static_cast<QDropEvent*>(e));
        return true;
    default:
        return false;
    }
}
