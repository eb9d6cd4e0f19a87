/*
 * Builds, orders and finds the nodes and rows of the views, and controls the editing of their
 * labels. What is known about an item lives in its data roles, so the functions work on the item
 * alone. Sorted insertion depends on MarkFetched having sorted the children and set SortedRole,
 * and FindNode depends on a child's key lying below its parent's, which is why a rename must
 * rewrite the keys of the whole branch. LabelEditGate asks one callback before an edit opens and
 * another before its text reaches the model.
 */
#include "client/panes/paneitems.h"

#include "platform/icontable.h"
#include "platform/nametext.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSet>
#include <QStyle>
#include <QTreeWidget>

namespace {

QIcon Themed(const char* name, QStyle::StandardPixmap fallback)
{
    IconTable::instance(); // makes sure a theme is named
    QIcon icon = QIcon::fromTheme(QLatin1String(name));
    // Without an application object there is no style to ask, and the empty icon is returned.
    if (icon.isNull() && qApp)
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

QIcon MakeImage(int slot)
{
    switch (slot) {
    case SlotServerRoot:
        return Themed("network-server", QStyle::SP_DriveNetIcon);
    case SlotFolder: {
        // The open folder stands for the selected image of a folder node.
        QIcon folder = Themed("folder", QStyle::SP_DirClosedIcon);
        const QIcon open = Themed("folder-open", QStyle::SP_DirOpenIcon);
        QIcon both;
        // Item views ask for the Selected mode of a selected item's icon, so the folder opens and
        // closes in the picture without any code following the selection.
        for (int size : {16, 22, 24, 32}) {
            both.addPixmap(folder.pixmap(size), QIcon::Normal);
            both.addPixmap(open.pixmap(size), QIcon::Selected);
        }
        return both;
    }
    case SlotFolderOpen:
        return Themed("folder-open", QStyle::SP_DirOpenIcon);
    case SlotDrives:
        return Themed("computer", QStyle::SP_ComputerIcon);
    case SlotRemovable:
        return Themed("drive-removable-media", QStyle::SP_DriveFDIcon);
    case SlotFixed:
        return Themed("drive-harddisk", QStyle::SP_DriveHDIcon);
    case SlotOptical:
        return Themed("drive-optical", QStyle::SP_DriveCDIcon);
    case SlotNetwork:
        return Themed("folder-remote", QStyle::SP_DriveNetIcon);
    // Any other number, 0 included, gets the hard disk.
    default:
        return Themed("drive-harddisk", QStyle::SP_DriveHDIcon);
    }
}

} // namespace

// Each slot's picture is made on first use and then kept. The hash has no lock, so this belongs to
// the GUI thread.
QIcon TreeImage(int slot)
{
    static QHash<int, QIcon> images;
    auto it = images.find(slot);
    if (it == images.end())
        it = images.insert(slot, MakeImage(slot));
    return it.value();
}

bool PaneTextLess(const QString& a, const QString& b)
{
    const int blind = a.compare(b, Qt::CaseInsensitive);
    // Texts that differ only in case still get an order: "A" comes before "a". Only identical
    // texts count as equal, so the order does not depend on where the items stood before.
    return blind != 0 ? blind < 0 : a < b;
}

bool RowLess(const QTreeWidgetItem* a, const QTreeWidgetItem* b, int column)
{
    // Columns 1 and 2 compare the numbers behind the texts; as text, 1024 would come before 900.
    if (column == 1 || column == 2) {
        const uint64_t x = column == 1 ? TagBytes(a) : a->data(0, TimeRole).toULongLong();
        const uint64_t y = column == 1 ? TagBytes(b) : b->data(0, TimeRole).toULongLong();
        if (x != y)
            return x < y;
        // Equal sizes or times fall through to the comparison of names.
        column = 0;
    }
    return PaneTextLess(a->text(column), b->text(column));
}

// Both keys sit in the data of column 0, where RowLess looks for them whichever column is sorted.
void SetRowKeys(QTreeWidgetItem* row, uint64_t bytes, uint64_t fileTime)
{
    row->setData(0, TagRole, TagText(bytes));
    row->setData(0, TimeRole, QVariant::fromValue<qulonglong>(fileTime));
}

// Qt's sorting calls this. An item in no tree, or in a tree without a sort column (-1), is
// compared by column 0.
bool PaneItem::operator<(const QTreeWidgetItem& other) const
{
    const QTreeWidget* tree = treeWidget();
    const int column = tree && tree->sortColumn() >= 0 ? tree->sortColumn() : 0;
    return RowLess(this, &other, column);
}

QString NodeKey(const QTreeWidgetItem* node)
{
    return node ? node->data(0, KeyRole).toString() : QString();
}

// An unset Tag, or the 0 that NodeClick writes, reads as not fetched.
bool NodeFetched(const QTreeWidgetItem* node)
{
    return node && node->data(0, TagRole).toString() == QLatin1String("-1");
}

// The mark and the sorting belong together: once SortedRole is set, InsertChild searches the
// children by halves, which would go wrong in an unsorted list.
void MarkFetched(QTreeWidgetItem* node)
{
    node->setData(0, TagRole, QStringLiteral("-1"));
    node->setData(0, SortedRole, true);
    node->sortChildren(0, Qt::AscendingOrder);
}

// 0 is no TreeSlot, so a null node matches none of them.
int NodeSlot(const QTreeWidgetItem* node)
{
    return node ? node->data(0, ImageRole).toInt() : 0;
}

// Text, key and picture are set before the node enters the tree: InsertChild needs the text to
// find the place, and an item outside a tree sends no change signals. The Tag stays unset, so the
// node starts as not fetched. The tree or the parent owns it afterwards.
QTreeWidgetItem* AddNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key,
                         const QString& text, int slot)
{
    auto* node = new PaneItem(QStringList{text});
    node->setData(0, KeyRole, key);
    node->setData(0, ImageRole, slot);
    node->setIcon(0, TreeImage(slot));
    // This only makes an edit possible; whether one starts is up to LabelEditGate.
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    if (!parent)
        tree->addTopLevelItem(node);
    else
        InsertChild(parent, node);
    return node;
}

void InsertChild(QTreeWidgetItem* parent, QTreeWidgetItem* node)
{
    if (!parent->data(0, SortedRole).toBool()) {
        parent->addChild(node);
        return;
    }
    // Binary search for the sorted place among the siblings.
    const QString text = node->text(0);
    int lo = 0, hi = parent->childCount();
    // Finds the first sibling that is not less than the text. For "d" among a, c, e: mid 1 is "c",
    // so lo becomes 2; mid 2 is "e", so hi becomes 2, and "d" goes in at 2. Among equal texts the
    // new node comes first.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const QTreeWidgetItem* c = parent->child(mid);
        if (PaneTextLess(c->text(0), text))
            lo = mid + 1;
        else
            hi = mid;
    }
    parent->insertChild(lo, node);
}

// Takes over the nodes in fresh: each ends up in the tree or is deleted, so the caller may go on
// using only those returned.
QList<QTreeWidgetItem*> MergeChildren(QTreeWidgetItem* node, const QList<QTreeWidgetItem*>& fresh)
{
    QSet<QString> freshKeys;
    for (const QTreeWidgetItem* f : fresh)
        freshKeys.insert(NodeKey(f));
    QSet<QString> shown;
    // Backwards, so that taking a child out does not shift the ones still to be looked at.
    for (int i = node->childCount() - 1; i >= 0; --i) {
        const QString key = NodeKey(node->child(i));
        if (freshKeys.contains(key))
            shown.insert(key);
        else
            delete node->takeChild(i);
    }
    QList<QTreeWidgetItem*> added;
    for (QTreeWidgetItem* f : fresh) {
        if (shown.contains(NodeKey(f))) {
            delete f;
            continue;
        }
        // On a first fetch the parent is not marked sorted yet, so the nodes are just appended and
        // MarkFetched sorts them afterwards.
        InsertChild(node, f);
        added << f;
    }
    return added;
}

bool KeyWithin(const QString& key, const QString& folder)
{
    if (key == folder)
        return true;
    if (folder.isEmpty() || !key.startsWith(folder))
        return false;
    // The key is longer than the folder here, as it starts with it and is not equal, so at() stays
    // in range. "/media/usb2" has a "2" where the slash should be and is not within "/media/usb".
    // The root ends in its own slash and needs no second one.
    return folder.endsWith(QLatin1Char('/')) || key.at(folder.size()) == QLatin1Char('/');
}

// Leaves node's own key alone; FollowRename sets that. The recursion passes the same two keys
// down, so each key is rebuilt from its whole rest: from "/a/b" to "/a/x", "/a/b/c/d" keeps "c/d"
// and becomes "/a/x/c/d".
void RekeyBelow(QTreeWidgetItem* node, const QString& oldKey, const QString& newKey, PathJoin join)
{
    // The closing slash keeps a rename of "/a/b" from touching "/a/bc".
    const QString prefix = oldKey.endsWith(QLatin1Char('/')) ? oldKey : oldKey + QLatin1Char('/');
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        const QString key = NodeKey(child);
        if (key.startsWith(prefix))
            child->setData(0, KeyRole,
                           NameText(join(NameBytes(newKey), NameBytes(key.mid(prefix.size())))));
        RekeyBelow(child, oldKey, newKey, join);
    }
}

// The last path and the label may name the folder itself or something below it; both keep their
// rest, so "/a/b/c" becomes "/a/x/c". oldKey must not refer to lastPath itself, which is rewritten
// before the label is tested.
void FollowRename(QTreeWidgetItem* node, const QString& oldKey, const QString& newKey,
                  PathJoin join, QString& lastPath, QLabel* pathLabel)
{
    node->setData(0, KeyRole, newKey);
    RekeyBelow(node, oldKey, newKey, join);
    if (KeyWithin(lastPath, oldKey))
        lastPath = newKey + lastPath.mid(oldKey.size());
    const QString listed = pathLabel->text();
    if (KeyWithin(listed, oldKey))
        pathLabel->setText(newKey + listed.mid(oldKey.size()));
}

QTreeWidgetItem* FindNode(const QTreeWidget* tree, const QString& key)
{
    if (!tree || key.isEmpty())
        return nullptr;
    // Descend from the top: at each level the node whose key holds the sought key;
    // a node that is no folder (the local "Drives" root) holds every path.
    QList<QTreeWidgetItem*> level;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        level << tree->topLevelItem(i);
    while (!level.isEmpty()) {
        QTreeWidgetItem* next = nullptr;
        QTreeWidgetItem* container = nullptr;
        // The longest key that holds the sought one wins. The drives "/" and "/media/usb" are
        // siblings and both hold "/media/usb/a", but only the second has its node.
        qsizetype nextLength = -1;
        for (QTreeWidgetItem* n : level) {
            const QString k = NodeKey(n);
            if (k == key)
                return n;
            if (!k.startsWith(QLatin1Char('/'))) {
                container = n;
            } else if (KeyWithin(key, k) && k.size() > nextLength) {
                next = n;
                nextLength = k.size();
            }
        }
        // A container is entered only when no folder at this level holds the key.
        if (!next)
            next = container;
        if (!next)
            return nullptr;
        level.clear();
        for (int i = 0; i < next->childCount(); ++i)
            level << next->child(i);
    }
    // The way down ended at a node without children: the key does not exist, or its parent has not
    // been fetched yet.
    return nullptr;
}

bool UsableName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool PlainName(const QString& name)
{
    return UsableName(NameBytes(name)) && !name.contains(QChar(0));
}

QString KbText(uint64_t bytes)
{
    const uint64_t whole = bytes / 1000;
    uint64_t rest = bytes % 1000;
    QString text = QString::number(whole);
    if (rest == 0)
        return text;
    // Padded to three digits, else 1036 would read as 1.36 instead of 1.036. Trailing zeros then
    // go, so 1500 gives 1.5; rest is not 0 here, so at least one digit remains.
    QString decimals = QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    while (decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    return text + QLocale().decimalPoint() + decimals;
}

// Trimming takes off the blank that TagText puts in front. A missing row or a Tag that is no
// number counts as 0 bytes.
uint64_t TagBytes(const QTreeWidgetItem* row)
{
    if (!row)
        return 0;
    bool ok = false;
    const uint64_t n = row->data(0, TagRole).toString().trimmed().toULongLong(&ok);
    return ok ? n : 0;
}

QString TagText(uint64_t bytes)
{
    return QLatin1Char(' ') + QString::number(bytes);
}

LabelEditGate::LabelEditGate(QObject* parent) : QStyledItemDelegate(parent) {}

QWidget* LabelEditGate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // With a null editor the view starts no edit. A gate without a `before` callback therefore
    // allows none.
    if (index.column() != 0 || !before || !before(index))
        return nullptr;
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The pointer clears itself when the view deletes the editor. It is mutable because Qt
    // declares this method const.
    m_editor = editor;
    return editor;
}

void LabelEditGate::cancel()
{
    QWidget* editor = m_editor.data();
    // Cleared before the signal, so a call that comes back here while the view closes the editor
    // finds nothing left to close.
    m_editor = nullptr;
    // A closed editor is hidden at once and deleted later: it is no longer the view's.
    if (editor && editor->isVisible()) {
        // The view closes the editor without asking for its data.
        emit const_cast<LabelEditGate*>(this)->closeEditor(editor, RevertModelCache);
    }
}

bool LabelEditGate::isCommandKey(const QKeyEvent* e)
{
    const int key = e->key();
    // Keys on the number pad carry an extra modifier, which must not count. The rest is compared
    // as a whole, so Ctrl+Shift+U is no command key.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier)
        return key == Qt::Key_F5;
    return mods == Qt::ControlModifier && (key == Qt::Key_U || key == Qt::Key_D);
}

bool LabelEditGate::eventFilter(QObject* watched, QEvent* e)
{
    // A command key must reach the window's shortcut, not the line editor, which would
    // take Ctrl+U as "delete the line" and have the empty name applied by the focus
    // change that follows.
    if (e->type() == QEvent::ShortcutOverride && isCommandKey(static_cast<QKeyEvent*>(e))) {
        // Qt tries its shortcuts only when this event is left unaccepted, and returning true keeps
        // it from the line editor, which would accept it.
        e->ignore();
        return true;
    }
    return QStyledItemDelegate::eventFilter(watched, e);
}

void LabelEditGate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    const QString text = line->text();
    // Closing the editor with the text unchanged is no rename, so `after` is not asked.
    if (text == index.data(Qt::DisplayRole).toString())
        return;
    // `after` runs while the model still holds the old text. If it refuses, nothing is written and
    // the old name stays.
    if (after && after(index, text))
        model->setData(index, text, Qt::EditRole);
}

void SetRowName(QTreeWidgetItem* row, const std::string& name)
{
    const QByteArray bytes(name.data(), static_cast<qsizetype>(name.size()));
    row->setText(0, QString::fromUtf8(bytes));
    row->setData(0, RawNameRole, bytes);
}

// A name with bytes that are not UTF-8 shows replacement marks. While decoding the kept bytes
// still gives the shown text, those bytes are the name. After a rename the two differ, and the
// shown text is returned as UTF-8, as it is for a row with no kept bytes.
std::string RowName(const QTreeWidgetItem* row)
{
    const QString shown = row->text(0);
    const QVariant raw = row->data(0, RawNameRole);
    if (raw.isValid()) {
        const QByteArray bytes = raw.toByteArray();
        if (QString::fromUtf8(bytes) == shown)
            return bytes.toStdString();
    }
    return shown.toStdString();
}

QString RowNameText(const QTreeWidgetItem* row)
{
    return NameText(RowName(row));
}
