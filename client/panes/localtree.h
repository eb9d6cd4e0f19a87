#pragma once
// The local folder tree `TView1`: the "Drives" root, one node per volume, and below
// each volume its folders, fetched one level ahead of what the user has opened. It
// also owns the readiness test of a volume that the file list and drops call first.
#include "client/panes/foldertree.h"
#include "platform/localfs.h"

#include <QString>

#include <cstdint>

#include <vector>

class Main;
class Panes;

class LocalTree : public FolderTree
{
public:
    explicit LocalTree(Panes& panes);

    // Builds the tree from scratch: the root and one node per volume.
    void LoadDrives_Local();
    // The picture slot of a volume (by its mount path).
    void DriveImage(const QString& DrvLetter, int& IconNumber);
    // Fetches the subfolders of a folder's node (once).
    void LoadSubs_Local(const QString& SearchPath);
    // Opens the tree down to a folder, selects it and lists it.
    void SetPath_Local(const QString& APath);
    // True when the path's volume can be used; false for the root "Drives" or when
    // the user gives up on an unready volume.
    bool CheckDriveReady(const QString& path);
    // Fills `lstSubTree` with ParentPath and every folder below it, breadth first,
    // and expands their nodes; NFiles and FSize get the count and the bytes of the
    // plain files found. Links to folders are not followed; the walk goes at most
    // PaneTexts::MaxWalkDepth levels deep and meets at most SubTreeEntryLimit entries.
    void LocalSubTree_Get(const QString& ParentPath, int32_t& NFiles, int64_t& FSize);
    // Local Folders > Refresh.
    void zLocalSubs_Refresh_Click();

    // The tree's events.
    void NodeClick(QTreeWidgetItem* node) override;
    void Expand(QTreeWidgetItem* node) override;
    void Collapse(QTreeWidgetItem* node) override;
    void Click() override;

    // A folder (not a volume, not the root) is selected: Delete and Rename apply.
    bool FolderSelected() const override;
    // The mount path of the volume that holds path; empty for a path that is not
    // absolute.
    QString VolumeOf(const QString& path);
    // The volumes of the last LoadDrives_Local.
    const std::vector<platform::Volume>& volumes();
    // A drive node's text after its bracketed name and one blank ("Not Ready").
    static QString DriveState(const QTreeWidgetItem* node);

protected:
    bool KeyDown(QKeyEvent* e) override;

    bool readSubs(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& children) override;
    void loadSubs(QTreeWidgetItem* node) override;

private:
    bool isVolumeKey(const QString& key);

    std::vector<platform::Volume> m_volumes;
    bool m_volumesRead = false;
};
