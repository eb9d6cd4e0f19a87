#pragma once
// The program's own clipboard for files and folders, `lstClipBoard` on the main
// window: row 0 the operation ("Cut", "Copy", empty during a drag), row 1 the view
// the items came from, row 2 the destination a paste or drop writes, rows 3 and on
// the items as full paths. The system clipboard is never touched.
//
// Also the eight Cut and Copy commands of the four popup menus, and the reading of
// the folder sub-tree list `lstSubTree` (a folder, then every folder below it).
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

class Main;
class QListWidget;

namespace ClipRows {
constexpr int Operation = 0;
constexpr int Source = 1;
constexpr int Destination = 2;
constexpr int FirstItem = 3;
} // namespace ClipRows

namespace ClipTexts {
inline const QString Cut = QStringLiteral("Cut");
inline const QString Copy = QStringLiteral("Copy");
inline const QString ListView1 = QStringLiteral("ListView1");
inline const QString ListView2 = QStringLiteral("ListView2");
inline const QString TView1 = QStringLiteral("TView1");
inline const QString TView2 = QStringLiteral("TView2");
} // namespace ClipTexts

class Clipboard
{
public:
    explicit Clipboard(Main& main);

    // The rows. A row that does not exist reads as empty text.
    int rows() const;
    QString row(int r) const;
    QString operation() const { return row(ClipRows::Operation); }
    bool isCut() const { return operation() == ClipTexts::Cut; }
    QString source() const { return row(ClipRows::Source); }
    QString destination() const { return row(ClipRows::Destination); }
    QString firstItem() const { return row(ClipRows::FirstItem); }
    QStringList items() const;
    // The item rows as the paths' bytes (a listed name keeps its bytes even where
    // they are no UTF-8 and the shown text has replacement marks).
    std::vector<std::string> itemPaths() const;
    // Writes row 2, adding rows 0 to 2 as empty rows where they are missing.
    void setDestination(const QString& folder);
    // Replaces the item rows (rows 3 and on).
    void setItems(const QStringList& items);
    // Empties the list: nothing is on the clipboard.
    void clear();
    // Empties the list and writes rows 0 to 2 (row 2 empty) and the items.
    void fill(const QString& operation, const QString& sourceView, const QStringList& items);
    void fill(const QString& operation, const QString& sourceView,
              const std::vector<std::string>& paths);
    // One item row for the bytes of a path.
    void addItem(const std::string& path);

    // The item rows, each followed by one NUL: the source list of a shell file
    // operation.
    QString ClipboardSourceList() const;

    // The folders of `lstSubTree`, top folder first.
    QStringList subTree() const;

    // Cut and Copy of the four views.
    void zLocalFiles_Cut_Click();
    void zLocalFiles_Copy_Click();
    void zRemoteFiles_Cut_Click();
    void zRemoteFiles_Copy_Click();
    void zLocalSubs_Cut_Click();
    void zLocalSubs_Copy_Click();
    void zRemoteSubs_Cut_Click();
    void zRemoteSubs_Copy_Click();

    // Server items belong to the session they were taken from: true when the items are
    // local, or are the server's and that session is still the one on line. Otherwise
    // a paste of them is refused (after its message naming the site).
    bool serverItemsUsable() const;
    bool fromServer() const;
    // Says why server items cannot be pasted.
    void refuseServerItems() const;

    // Empties the list and writes the rows of the selected files of a file list (the
    // local one when local), each joined with the folder the list shows; the
    // operation is empty for a drag.
    void fromList(const QString& operation, bool local);

private:
    void fromTree(const QString& operation, bool local);
    // Notes the session and the site of server items just put on the clipboard.
    void stampSession(bool local);

    Main& m_main;
    QListWidget* m_list;
    // The session (Session::generation, 0 for none) and the site the server items
    // came from.
    uint64_t m_session = 0;
    QString m_site;
};

// The part of a server path after the folder P and its slash ("b/c/f.txt" for
// /a/b/c/f.txt below /a; after the root "/" the part starts right after it). Empty
// when the path does not lie below P.
QString RelativePart(const QString& path, const QString& P);
std::string RelativePart(const std::string& path, const std::string& P);

// Empties the clipboard when it goes out of scope: every paste ends with an empty
// clipboard, on every way out.
class ClipboardEmptier
{
public:
    explicit ClipboardEmptier(Clipboard& clipboard) : m_clipboard(clipboard) {}
    ~ClipboardEmptier() { m_clipboard.clear(); }
    ClipboardEmptier(const ClipboardEmptier&) = delete;
    ClipboardEmptier& operator=(const ClipboardEmptier&) = delete;

private:
    Clipboard& m_clipboard;
};
