#pragma once
// What the four views are made of: the data roles of nodes and rows, tree nodes and
// list rows that sort by their text without regard to case, looking a node up by its
// key, the tree pictures, the label-edit gate and the selection summary's number.
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeWidgetItem>

#include <cstdint>
#include <functional>
#include <string>

class QKeyEvent;
class QLabel;
class QTreeWidget;

// Tree node and list row data: the node's key (a path whose bytes the QString keeps,
// see platform/nametext.h; the node's text is only what is shown) and its tag ("-1" once its subfolders
// have been fetched; a list row's size in bytes as " 1024").
constexpr int KeyRole = Qt::UserRole;
constexpr int TagRole = Qt::UserRole + 1;
// Set once a node's children have been fetched: they stay sorted from then on.
constexpr int SortedRole = Qt::UserRole + 2;
// The picture slot of a node (1 server root, 2 folder, 5 "Drives", 6 to 9 drives).
constexpr int ImageRole = Qt::UserRole + 3;
// A drive node's text without " Not Yet Tried" or " Not Ready".
constexpr int BaseTextRole = Qt::UserRole + 4;
// A server row that is a symbolic link: its target as the listing gives it (empty
// when not given); no value on rows that are no link.
constexpr int LinkTargetRole = Qt::UserRole + 5;
// A list row's name as the folder or the server gave it, byte for byte (the shown
// text has replacement marks where those bytes are not UTF-8).
constexpr int RawNameRole = Qt::UserRole + 6;
// A list row's last-write time as a file time (100-ns intervals since 1601), by
// which the Date column sorts.
constexpr int TimeRole = Qt::UserRole + 7;

// Picture slots of the trees' picture list.
enum TreeSlot : int {
    SlotServerRoot = 1,
    SlotFolder = 2,
    SlotFolderOpen = 3,
    SlotDrives = 5,
    SlotRemovable = 6,
    SlotFixed = 7,
    SlotOptical = 8,
    SlotNetwork = 9,
};
// The picture of a slot; a folder's picture shows the open folder while selected.
QIcon TreeImage(int slot);

// The views' order of texts: case-blind, then case-sensitive to keep it total.
bool PaneTextLess(const QString& a, const QString& b);
// The order of two list rows by a column: names by their text, sizes by their bytes
// (the Tag), dates by their time; equal sizes and times by the name. Ordering the
// shown texts would put "21" before "3 MB" and a June date before a March one.
bool RowLess(const QTreeWidgetItem* a, const QTreeWidgetItem* b, int column);
// A file list row's sort keys beside its texts: its size as the Tag and its time.
void SetRowKeys(QTreeWidgetItem* row, uint64_t bytes, uint64_t fileTime);

// A tree node or a list row; siblings sort by RowLess of the key column.
class PaneItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

QString NodeKey(const QTreeWidgetItem* node);
bool NodeFetched(const QTreeWidgetItem* node); // Tag "-1"
void MarkFetched(QTreeWidgetItem* node);       // Tag "-1", Sorted, children sorted
int NodeSlot(const QTreeWidgetItem* node);

// A new node (key, text, picture slot). Under a parent whose children are sorted it
// goes in its sorted place, else last. parent null: a top-level node of tree.
QTreeWidgetItem* AddNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key,
                         const QString& text, int slot);
// Puts node under parent: in its sorted place when the parent's children are sorted,
// else last.
void InsertChild(QTreeWidgetItem* parent, QTreeWidgetItem* node);
// A folder's subfolders read again (fresh, new nodes not yet in any tree): children no
// longer among them go with everything below them; fresh ones not yet shown come in at
// their sorted place; those already shown stay as they are, expanded or not, with their
// own children. Returns the nodes that came in; the other fresh nodes are deleted.
QList<QTreeWidgetItem*> MergeChildren(QTreeWidgetItem* node, const QList<QTreeWidgetItem*>& fresh);
// The node whose key is key (tree keys are unique), or null.
QTreeWidgetItem* FindNode(const QTreeWidget* tree, const QString& key);
// True when key lies at or below folder (whole path components).
bool KeyWithin(const QString& key, const QString& folder);
// After a folder's rename: every node below node whose key begins with oldKey + "/"
// gets the rest of its key joined to newKey by join (the side's own path rule).
using PathJoin = std::string (*)(const std::string& folder, const std::string& name);
void RekeyBelow(QTreeWidgetItem* node, const QString& oldKey, const QString& newKey, PathJoin join);
// The whole of a folder's rename in the tree: its node and those below it take the
// new key, and the side's last clicked path and its path label follow, so that none
// names a folder that no longer exists.
void FollowRename(QTreeWidgetItem* node, const QString& oldKey, const QString& newKey,
                  PathJoin join, QString& lastPath, QLabel* pathLabel);

// A name a server or a folder listing gives is only ever a name: never ".", "..", or
// something holding a "/", which would make a path leave the folder it was listed in.
bool UsableName(const std::string& name);
// A name a user types that stays a name in its folder: usable, and no NUL in it.
bool PlainName(const QString& name);

// The total of the selection summaries: bytes / 1000 exactly, as many decimals as it
// has, the locale's decimal separator ("1.536", "5000000").
QString KbText(uint64_t bytes);
// A list row for a listed name: its text is the name as shown, its RawNameRole the bytes.
void SetRowName(QTreeWidgetItem* row, const std::string& name);
// The name a command must use for the row: the listed bytes while the row still shows
// them (a rename gives it a new text, and the new text is then the name).
std::string RowName(const QTreeWidgetItem* row);
// The same name as a QString that keeps its bytes (see platform/nametext.h), to join
// to a path kept in a QString.
QString RowNameText(const QTreeWidgetItem* row);

// A row's Tag read back as a number of bytes.
uint64_t TagBytes(const QTreeWidgetItem* row);
// A row's Tag from its size: the number with a sign position (" 1024").
QString TagText(uint64_t bytes);

// The views' label editing: an edit starts only when `before` allows it, and its new
// text is kept only when `after` accepts it (no `after`: the edit is dropped).
class LabelEditGate : public QStyledItemDelegate
{
public:
    using Before = std::function<bool(const QModelIndex&)>;
    using After = std::function<bool(const QModelIndex&, const QString&)>;
    explicit LabelEditGate(QObject* parent);
    Before before;
    After after;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    // Closes the open editor, if any, without applying its text.
    void cancel();
    // An editor is open.
    bool editorOpen() const { return m_editor && m_editor->isVisible(); }
    // Keys that stay the menus' while the editor is open: a command key there closes
    // the editor and acts, instead of editing the text (Ctrl+U would empty it).
    static bool isCommandKey(const QKeyEvent* e);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    mutable QPointer<QWidget> m_editor;
};
