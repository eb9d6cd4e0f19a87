/*
 * Turns mouse, key and expansion events of a folder tree into calls of the virtual NodeClick,
 * Expand, Collapse and Click. The press, the release and clickEnd work together through flags in
 * the shared PaneState, which tell a click on a node from one beside it. The path label names the
 * listed folder, and the folder menu opens from a timer started after a right click.
 */
#include "client/panes/foldertree.h"

#include "client/panes/paneitems.h"
#include "client/panes/panes.h"
#include "client/shell/mainwindow.h"

#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

FolderTree::FolderTree(Panes& panes, QTreeWidget* tree, QTreeWidget* list, QLabel* pathLabel,
                       QTimer* popupTimer, const std::function<void()>& menuConfig,
                       const std::function<void()>& showPopup)
    : PaneView(tree), m_panes(panes), m_main(panes.main()), m_list(list), m_pathLabel(pathLabel),
      m_popupTimer(popupTimer), m_menuConfig(menuConfig)
{
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSortingEnabled(false);
    QObject::connect(tree, &QTreeWidget::itemClicked, tree,
                     [this](QTreeWidgetItem* node, int) { NodeClick(node); });
    QObject::connect(tree, &QTreeWidget::itemExpanded, tree,
                     [this](QTreeWidgetItem* node) { Expand(node); });
    QObject::connect(tree, &QTreeWidget::itemCollapsed, tree,
                     [this](QTreeWidgetItem* node) { Collapse(node); });
    // Stopping the timer first gives one popup per start. showPopup is captured by reference so
    // that a hook assigned later is seen; the caller's std::function must therefore outlive the
    // tree.
    QObject::connect(popupTimer, &QTimer::timeout, tree, [this, &showPopup] {
        m_popupTimer->stop();
        if (showPopup)
            showPopup();
    });
    labelEdit().before = [this](const QModelIndex&) {
        if (m_menuConfig)
            m_menuConfig();
        return FolderSelected();
    };
}

QTreeWidgetItem* FolderTree::selectedNode() const
{
    const QList<QTreeWidgetItem*> selected = view()->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

bool FolderTree::MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    QTreeWidget* tree = view();
    PaneState& s = m_panes.state;
    s.MouseDownTick = Panes::TickCount();
    s.LastMouseButton = button == Qt::RightButton ? 2 : button == Qt::LeftButton ? 1 : 4;
    QTreeWidgetItem* under = tree->itemAt(pos);
    // The key is kept rather than the node's pointer, which would dangle if the node were deleted.
    s.MouseNodeKey = NodeKey(under);
    s.MouseNodeTree = under ? tree : nullptr;
    const QString listed = m_pathLabel->text();
    if (followsListed() && !listed.isEmpty()) {
        if (QTreeWidgetItem* node = FindNode(tree, listed)) {
            tree->setCurrentItem(node);
            if (button == Qt::RightButton && !under) {
                // clearSelection leaves the current item in place, so that is reset separately.
                tree->clearSelection();
                tree->setCurrentItem(nullptr);
            }
        }
    }
    return button == Qt::RightButton;
}

void FolderTree::MouseUp(Qt::MouseButton button, QTreeWidgetItem* pressedItem)
{
    // The right press was withheld from the control, so the node is made current and NodeClick
    // called by hand, before Click looks at the result.
    if (button == Qt::RightButton && pressedItem) {
        view()->setCurrentItem(pressedItem);
        NodeClick(pressedItem);
    }
    Click();
    if (button == Qt::RightButton)
        m_popupTimer->start();
}

void FolderTree::AfterKey(QKeyEvent*)
{
    QTreeWidgetItem* now = view()->currentItem();
    PaneState& s = m_panes.state;
    // A key that leaves the current node as it was, or leaves it unselected, picks nothing.
    if (now && now->isSelected() && NodeKey(now) != m_keyBefore)
        NodeClick(now);
    s.ItemClicked = s.NodeExpanded = s.NodeCollapsed = false;
}

void FolderTree::clickEnd()
{
    PaneState& s = m_panes.state;
    if (!s.ItemClicked && !s.NodeExpanded && !s.NodeCollapsed) {
        view()->clearSelection();
        view()->setCurrentItem(nullptr);
        m_list->clear();
        m_pathLabel->setText(QString());
        // The status bar's listing summary went with the list it told of.
        m_main.setStatusMessage(QString());
    }
    // Cleared on both paths, or the next click beside the nodes would pass for one on a node.
    s.ItemClicked = s.NodeExpanded = s.NodeCollapsed = false;
    if (s.LastMouseButton == 2) {
        if (m_menuConfig)
            m_menuConfig();
        m_popupTimer->start();
    }
}

void FolderTree::reloadSubs(QTreeWidgetItem* node)
{
    if (!NodeFetched(node)) {
        loadSubs(node);
        return;
    }
    QList<QTreeWidgetItem*> fresh;
    // A failed read returns before the merge, so the children already shown stay.
    if (!readSubs(node, fresh))
        return;
    const QList<QTreeWidgetItem*> added = MergeChildren(node, fresh);
    if (node->isExpanded())
        for (QTreeWidgetItem* child : added)
            loadSubs(child);
}
