/*
 * Fills the local file list from a folder, gives each row an icon by file type, and passes clicks,
 * keys and renames on to the hooks in Panes. LoadFiles_Local builds the rows outside the widget,
 * collects their icons, sorts them and inserts them in one go. The path label is set only after a
 * successful listing, and Refresh and the drag restore take the current folder from it.
 * GetFilesIcon passes its picture to the icon cache through picIcon.
 */
#include "client/panes/locallist.h"

#include "client/panes/localtree.h"
#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/panes/panetexts.h"
#include "client/shell/mainwindow.h"
#include "common/datetext.h"
#include "common/paths.h"
#include "common/sizetext.h"
#include "platform/busyguard.h"
#include "platform/icontable.h"
#include "platform/localfs.h"
#include "platform/nametext.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QMimeDatabase>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr int IconSize = 16;

// A listed entry is a file: some of the read-only, hidden, system and archive bits,
// or none of the low six bits at all; never a folder or a volume label alone.
bool TakenAsFile(uint32_t attributes, const std::string& name)
{
    // Only the low six bits count here: 0x80 leaves low at 0 and is taken. The directory bit needs
    // its own test below, since a hidden folder passes this one.
    const uint32_t low = attributes & 0x3F;
    const bool taken = low == 0 || (low & (platform::AttrReadOnly | platform::AttrHidden |
                                           platform::AttrSystem | platform::AttrArchive)) != 0;
    return taken && !(attributes & platform::AttrDirectory) && UsableName(name);
}

} // namespace

LocalList::LocalList(Panes& panes)
    : FileList(panes, panes.main().ListView1, panes.main().tmrRestoreLV1Selections)
{
    Main& m = m_main;
    m.picIcon->setFixedSize(IconSize, IconSize);
    QObject::connect(m.tmrRestoreLV1Selections, &QTimer::timeout, m.ListView1,
                     [this] { tmrRestoreLV1Selections_Timer(); });
    labelEdit().before = [this](const QModelIndex&) {
        BeforeLabelEdit();
        return true;
    };
    // The list is flat, so the index's row is the top-level row. The hook is looked up at the time
    // of the edit, and without a row or a hook the answer is false.
    labelEdit().after = [this](const QModelIndex& index, const QString& text) {
        QTreeWidgetItem* row = m_main.ListView1->topLevelItem(index.row());
        return row && m_panes.hooks.localFilesRenamed && m_panes.hooks.localFilesRenamed(row, text);
    };
}

// The icon of a file follows its type as its extension tells it, as the desktop's
// shell does: reading every file's content to guess a type would make a listing of a
// large folder read the whole folder. One look-up per extension.
int LocalList::GetSysIconIndex(const QString& path)
{
    static const QMimeDatabase types;
    const QString name = path.section(QLatin1Char('/'), -1);
    // Only a dot after the first character starts an extension: "Photo.JPG" gives the key ".jpg"
    // and the probe "x.jpg", "a.tar.gz" gives ".gz", while ".profile" and "README" are looked up
    // by their whole names.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString key = dot > 0 ? name.mid(dot).toLower() : name;
    auto it = m_iconOfExtension.constFind(key);
    if (it != m_iconOfExtension.constEnd())
        return it.value();
    const QString probe = dot > 0 ? QStringLiteral("x") + key : name;
    const QMimeType type = types.mimeTypeForFile(probe, QMimeDatabase::MatchExtension);
    int index = IconTable::instance().indexOfIconName(type.iconName());
    // An icon name the table does not have becomes index 0, and that answer is cached too, so the
    // look-up is not repeated.
    if (index < 0)
        index = 0;
    m_iconOfExtension.insert(key, index);
    return index;
}

void LocalList::GetFilesIcon(const QString& FSpec)
{
    IconTable& table = IconTable::instance();
    const QIcon icon = table.icon(GetSysIconIndex(FSpec));
    if (icon.isNull())
        return;
    QPixmap canvas(IconSize, IconSize);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    icon.paint(&painter, 0, 0, IconSize, IconSize);
    // The painter must let go of the canvas before the label takes its copy.
    painter.end();
    m_main.picIcon->setPixmap(canvas);
}

void LocalList::CollectIcons(const QString& path)
{
    // Needs m_rows to count the new row already, and the first row to have started the cache. Slot
    // 0 means not found. With IconSysIndex holding 7 and 12, a file of index 12 gets slot 2; one
    // of index 9 gets slot 3 and adds an image.
    const int index = GetSysIconIndex(path);
    int slot = 0;
    for (size_t i = 0; i < IconSysIndex.size() && slot == 0; ++i)
        if (IconSysIndex[i] == index)
            slot = static_cast<int>(i) + 1;
    const bool found = slot != 0;
    if (!found)
        slot = static_cast<int>(IconSysIndex.size()) + 1;
    // Growing to m_rows makes the last element the newest row's.
    ItemIcon.resize(static_cast<size_t>(m_rows), 0);
    if (!found) {
        GetFilesIcon(path);
        // ImageList2 and IconSysIndex grow together; a slot stands for the same position in both.
        ImageList2 << QIcon(m_main.picIcon->pixmap());
        IconSysIndex.push_back(index);
    }
    ItemIcon.back() = slot;
}

bool LocalList::LoadFiles_Local(const QString& path)
{
    // Silences the selection summary while rows are replaced, and restores the flag on every
    // return.
    const QScopedValueRollback<bool> listing(m_listing, true);
    Main& m = m_main;
    if (!m_panes.localTree().CheckDriveReady(path)) {
        m.lblLocalPath->setText(QString());
        return false;
    }
    BusyGuard busy(&m);
    QTreeWidget* list = m.ListView1;
    list->clear();
    std::vector<platform::LocalEntry> entries;
    const std::string folder = NameBytes(path);
    if (!platform::LocalFs().listFolder(folder, entries)) {
        // Nothing is shown, so no folder is named as shown.
        m.lblLocalPath->setText(QString());
        return false;
    }
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(entries.size()));
    m_rows = 0;
    for (const platform::LocalEntry& e : entries) {
        if (!TakenAsFile(e.attributes, e.name))
            continue;
        const QString full = NameText(JoinPath_Local(folder, e.name));
        auto* row = new PaneItem(QStringList{QString(), QString::fromStdString(SizeText(e.size)),
                                             QString::fromStdString(FileDateText(e.lastWrite))});
        SetRowName(row, e.name);
        SetRowKeys(row, e.size, e.lastWrite);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        rows << row;
        ++m_rows;
        // The first file starts the cache afresh with its own icon in slot 1. A listing without
        // files leaves the old cache, which the icon loop then does not read, as m_rows is 0.
        if (m_rows == 1) {
            ImageList2.clear();
            const int index = GetSysIconIndex(full);
            GetFilesIcon(full);
            ImageList2 << QIcon(m.picIcon->pixmap());
            IconSysIndex.assign(1, index);
            ItemIcon.assign(1, 1);
        } else {
            CollectIcons(full);
        }
    }
    // Icons go on before the sort: ItemIcon follows the order in which rows were added, and after
    // sortRows index i would name another row.
    for (int i = 0; i < m_rows; ++i) {
        const int slot = ItemIcon[static_cast<size_t>(i)];
        if (slot >= 1 && slot <= ImageList2.size())
            rows[i]->setIcon(0, ImageList2[slot - 1]);
    }
    // The one sort of the listing, done on the rows before they go in.
    sortRows(rows);
    // From here the list owns the rows.
    list->addTopLevelItems(rows);
    list->clearSelection();
    // NoUpdate drops the current item without touching the selection.
    list->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    m.setStatusMessage(PaneTexts::LocalListed(m_rows, ShownName(path)));
    m.lblLocalPath->setText(path);
    return true;
}

void LocalList::summary(int count, uint64_t total)
{
    m_main.setStatusMessage(PaneTexts::LocalSelected(count, KbText(total)));
}

void LocalList::Click()
{
    clickRows(m_panes.hooks.MenuFilesConfig_Local, m_panes.hooks.showLocalFilesPopup);
}

void LocalList::zLocalFiles_SelectAll_Click()
{
    selectAllRows();
}

void LocalList::zLocalFiles_Refresh_Click()
{
    // text() returns its own copy, so the path stays valid when LoadFiles_Local changes the label.
    LoadFiles_Local(m_main.lblLocalPath->text());
}

void LocalList::BeforeLabelEdit()
{
    QTreeWidgetItem* row = m_main.ListView1->currentItem();
    m_main.setStatusMessage(PaneTexts::LocalRenaming(row ? row->text(0) : QString()));
}

void LocalList::tmrRestoreLV1Selections_Timer()
{
    restoreTick(m_panes.state.RestoreTicks_LV1);
}

bool LocalList::KeyDown(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete) {
        if (m_panes.hooks.zLocalFiles_Delete)
            m_panes.hooks.zLocalFiles_Delete();
        return true;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // activate is asked first; the open hook runs only when activate is unset or returns
        // false. The key counts as handled either way.
        if ((!activate || !activate()) && m_panes.hooks.zLocalFiles_Open)
            m_panes.hooks.zLocalFiles_Open();
        return true;
    }
    return false;
}

// On line the file goes to the server (activate); off line it opens.
void LocalList::DblClick()
{
    if (!dblClickOnItem())
        return;
    if ((!activate || !activate()) && m_panes.hooks.zLocalFiles_Open)
        m_panes.hooks.zLocalFiles_Open();
}

QString LocalList::listedFolder() const
{
    return m_main.lblLocalPath->text();
}

QString LocalList::joinPath(const QString& folder, const QString& name) const
{
    // Joined and converted as in LoadFiles_Local; restoreTick needs an exact match with the
    // dragged paths.
    return NameText(JoinPath_Local(NameBytes(folder), NameBytes(name)));
}
