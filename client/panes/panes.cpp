#include "client/panes/panes.h"

#include "client/shell/mainwindow.h"

#include <QTreeWidget>

Panes::Panes(Main& main) : m_main(main) {}

// The local tree is filled by the local folder tree's own code.
void Panes::LoadDrives_Local() {}

void Panes::SetPath_Local(const QString& path) { (void)path; }

QTreeWidgetItem* Panes::AddRoot_Remote(const QString& key, const QString& text)
{
    auto* root = new QTreeWidgetItem(m_main.TView2, QStringList{text});
    root->setData(0, KeyRole, key);
    return root;
}

void Panes::LoadSubs_Remote(QTreeWidgetItem* node) { (void)node; }

void Panes::SetPath_Remote(const QString& path) { (void)path; }
