#include "client/clipboard/clipboard.h"

#include "client/clipboard/pastetexts.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"
#include "client/panes/paneitems.h"
#include "common/paths.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QComboBox>

#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>

// The list pointer is copied once, so main.lstClipBoard must already be set when this object is
// built.
Clipboard::Clipboard(Main& main) : m_main(main), m_list(main.lstClipBoard) {}

int Clipboard::rows() const
{
    return m_list->count();
}

// A row outside the list gives an empty string, the same as a row that is blank.
QString Clipboard::row(int r) const
{
    const QListWidgetItem* item = m_list->item(r);
    return item ? item->text() : QString();
}

QStringList Clipboard::items() const
{
    QStringList out;
    for (int r = ClipRows::FirstItem; r < m_list->count(); ++r)
        out << m_list->item(r)->text();
    return out;
}

std::vector<std::string> Clipboard::itemPaths() const
{
    std::vector<std::string> out;
    for (int r = ClipRows::FirstItem; r < m_list->count(); ++r) {
        const QListWidgetItem* item = m_list->item(r);
        const QVariant raw = item->data(Qt::UserRole);
        // Items set as plain text, by setItems or the QStringList form of fill, have no stored
        // bytes, so their path is made from the text.
        out.push_back(raw.isValid() ? raw.toByteArray().toStdString() : NameBytes(item->text()));
    }
    return out;
}

// The text is for display; the bytes under Qt::UserRole keep the file name exactly as it was
// given, whatever NameText makes of it.
void Clipboard::addItem(const std::string& path)
{
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    auto* item = new QListWidgetItem(NameText(path));
    item->setData(Qt::UserRole, bytes);
    m_list->addItem(item);
}

void Clipboard::setDestination(const QString& folder)
{
    // Missing rows before the destination are filled with blanks, so this also works on a cleared
    // list.
    while (m_list->count() <= ClipRows::Destination)
        m_list->addItem(QString());
    m_list->item(ClipRows::Destination)->setText(folder);
}

void Clipboard::setItems(const QStringList& items)
{
    // Removes from the end and leaves the rows before FirstItem as they are. takeItem hands the
    // item over to the caller, hence the delete.
    while (m_list->count() > ClipRows::FirstItem)
        delete m_list->takeItem(m_list->count() - 1);
    while (m_list->count() < ClipRows::FirstItem)
        m_list->addItem(QString());
    m_list->addItems(items);
}

void Clipboard::clear()
{
    m_list->clear();
    m_session = 0;
    m_site.clear();
}

void Clipboard::stampSession(bool local)
{
    const Session& session = m_main.session();
    m_session = !local && session.onLine() ? session.generation() : 0;
    m_site = local ? QString() : m_main.cmb->currentText();
}

bool Clipboard::fromServer() const
{
    const QString from = source();
    return from == ClipTexts::ListView2 || from == ClipTexts::TView2;
}

bool Clipboard::serverItemsUsable() const
{
    if (!fromServer())
        return true;
    const Session& session = m_main.session();
    return m_session != 0 && session.onLine() && session.generation() == m_session;
}

void Clipboard::refuseServerItems() const
{
    MsgBox::exclaim(PasteTexts::ServerItemsGone(m_site), PasteTexts::Title, &m_main);
}

void Clipboard::fill(const QString& operation, const QString& sourceView, const QStringList& items)
{
    m_list->clear();
    m_list->addItem(operation);
    m_list->addItem(sourceView);
    // The blank row holds the destination's place. These three rows must agree with
    // ClipRows::FirstItem, where items() and itemPaths() start reading.
    m_list->addItem(QString());
    m_list->addItems(items);
}

void Clipboard::fill(const QString& operation, const QString& sourceView,
                     const std::vector<std::string>& paths)
{
    // The empty QStringList picks the other overload, which writes the leading rows; addItem then
    // stores each path with its bytes.
    fill(operation, sourceView, QStringList{});
    for (const std::string& p : paths)
        addItem(p);
}

// Every item is followed by a zero character: "a" and "b" give four characters, and no items give
// an empty string.
QString Clipboard::ClipboardSourceList() const
{
    QString out;
    for (const QString& item : items()) {
        out += item;
        out += QChar(0);
    }
    return out;
}

QStringList Clipboard::subTree() const
{
    QStringList out;
    for (int r = 0; r < m_main.lstSubTree->count(); ++r)
        out << m_main.lstSubTree->item(r)->text();
    return out;
}

void Clipboard::fromList(const QString& operation, bool local)
{
    QTreeWidget* list = local ? m_main.ListView1 : m_main.ListView2;
    const std::string folder = NameBytes((local ? m_main.lblLocalPath : m_main.lblServerPath)->text());
    std::vector<std::string> items;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        if (!row->isSelected())
            continue;
        const std::string name = RowName(row);
        items.push_back(local ? JoinPath_Local(folder, name) : JoinPath_Remote(folder, name));
    }
    fill(operation, local ? ClipTexts::ListView1 : ClipTexts::ListView2, items);
    stampSession(local);
}

void Clipboard::fromTree(const QString& operation, bool local)
{
    const QLabel* path = local ? m_main.lblLocalPath : m_main.lblServerPath;
    fill(operation, local ? ClipTexts::TView1 : ClipTexts::TView2, QStringList{path->text()});
    stampSession(local);
}

// Cut and Copy differ only in the operation text stored here; no file is touched by these
// handlers.
void Clipboard::zLocalFiles_Cut_Click()
{
    fromList(ClipTexts::Cut, true);
}
void Clipboard::zLocalFiles_Copy_Click()
{
    fromList(ClipTexts::Copy, true);
}
void Clipboard::zRemoteFiles_Cut_Click()
{
    fromList(ClipTexts::Cut, false);
}
void Clipboard::zRemoteFiles_Copy_Click()
{
    fromList(ClipTexts::Copy, false);
}
void Clipboard::zLocalSubs_Cut_Click()
{
    fromTree(ClipTexts::Cut, true);
}
void Clipboard::zLocalSubs_Copy_Click()
{
    fromTree(ClipTexts::Copy, true);
}
void Clipboard::zRemoteSubs_Cut_Click()
{
    fromTree(ClipTexts::Cut, false);
}
void Clipboard::zRemoteSubs_Copy_Click()
{
    fromTree(ClipTexts::Copy, false);
}

// "/a/b/c.txt" under "/a" gives "b/c.txt". The slash added to P keeps "/ab/c" from matching "/a",
// and a P that already ends in one, such as "/", is used as it is. A path equal to P, or outside
// it, gives an empty string.
std::string RelativePart(const std::string& path, const std::string& P)
{
    const std::string prefix = !P.empty() && P.back() == '/' ? P : P + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return {};
    return path.substr(prefix.size());
}

// The same rule for text; the comparison is case-sensitive, as in the byte form.
QString RelativePart(const QString& path, const QString& P)
{
    const QString prefix = P.endsWith(QLatin1Char('/')) ? P : P + QLatin1Char('/');
    if (path.size() <= prefix.size() || !path.startsWith(prefix))
        return QString();
    return path.mid(prefix.size());
}
