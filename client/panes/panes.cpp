/*
 * Builds the four pane drivers and hands each call to the one that does the work, giving the shell
 * a single object to talk to. The pressed tree node is stored as a key and looked up again on
 * request, and the session's handles are read anew at each connection test.
 */
#include "client/panes/panes.h"

#include "client/panes/locallist.h"
#include "client/panes/localtree.h"
#include "client/panes/remotelist.h"
#include "client/panes/remotetree.h"
#include "client/shell/mainwindow.h"
#include "client/shell/session.h"

#include <QElapsedTimer>
#include <QTreeWidget>

// The panes are made after the views: they own nothing of them but their event
// filters, which the views drop when they go.
Panes::Panes(Main& main) : m_main(main)
{
    // Each pane receives this object while later siblings are still null, so pane constructors
    // must not reach for one another.
    m_localTree = std::make_unique<LocalTree>(*this);
    m_localList = std::make_unique<LocalList>(*this);
    m_remoteTree = std::make_unique<RemoteTree>(*this);
    m_remoteList = std::make_unique<RemoteList>(*this);
}

// Defined here because unique_ptr needs the complete pane types, which the header only
// forward-declares.
Panes::~Panes() = default;

bool Panes::connected() const
{
    Session& s = m_main.session();
    return s.SessionHandle && s.ConnectionHandle;
}

void Panes::cancelRenames()
{
    m_localTree->cancelRename();
    m_localList->cancelRename();
    m_remoteTree->cancelRename();
    m_remoteList->cancelRename();
}

// The stored tree pointer is only compared, never dereferenced; it picks the view to search.
QTreeWidgetItem* Panes::MouseNode() const
{
    if (state.MouseNodeTree == m_main.TView1)
        return FindNode(m_main.TView1, state.MouseNodeKey);
    if (state.MouseNodeTree == m_main.TView2)
        return FindNode(m_main.TView2, state.MouseNodeKey);
    return nullptr;
}

qint64 Panes::TickCount()
{
    // Starts on the first call, so only differences between ticks mean anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

void Panes::LoadDrives_Local()
{
    m_localTree->LoadDrives_Local();
}

void Panes::SetPath_Local(const QString& path)
{
    m_localTree->SetPath_Local(path);
}

bool Panes::LoadFiles_Local(const QString& path)
{
    return m_localList->LoadFiles_Local(path);
}

QTreeWidgetItem* Panes::AddRoot_Remote(const QString& key, const QString& text)
{
    return m_remoteTree->AddRoot(key, text);
}

void Panes::LoadSubs_Remote(QTreeWidgetItem* node)
{
    if (node)
        m_remoteTree->LoadSubs_Remote(NodeKey(node));
}

void Panes::LoadSubs_Remote(const QString& path)
{
    m_remoteTree->LoadSubs_Remote(path);
}

void Panes::SetPath_Remote(const QString& path)
{
    m_remoteTree->SetPath_Remote(path);
}

// failure stays false for an empty folder, and also without a connection, when nothing is listed.
void Panes::LoadFiles_Remote(const QString& ftpPath, bool& failure)
{
    m_remoteList->LoadFiles_Remote(ftpPath, failure);
}
