#pragma once
// The local file list `ListView1`: the plain files of the folder in `lblLocalPath`,
// each with the small icon the desktop shows for its type, its size and its date.
// Files of one type share one picture: the icon cache below keeps one image per
// icon of the process-wide icon table for the current listing.
#include "client/panes/filelist.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

#include <vector>

class LocalList : public FileList
{
public:
    explicit LocalList(Panes& panes);

    // Lists the files of a local folder. False when nothing was listed (an unready
    // volume, the root "Drives", a folder that cannot be read).
    bool LoadFiles_Local(const QString& path);
    // Draws a file's small icon into `picIcon`; an icon that cannot be had leaves
    // what `picIcon` held.
    void GetFilesIcon(const QString& FSpec);
    // The index of a file's icon in the icon table.
    int GetSysIconIndex(const QString& path);
    // Gives the newest row its image slot, adding the image when it is new.
    void CollectIcons(const QString& path);

    // Local Files > Refresh and Select All.
    void zLocalFiles_Refresh_Click();
    void zLocalFiles_SelectAll_Click();
    void Click() override;
    void BeforeLabelEdit();
    // tmrRestoreLV1Selections.
    void tmrRestoreLV1Selections_Timer();

    // The icon cache, 1-based slots as the list numbers its images:
    // IconSysIndex[slot - 1] is the icon table index of image slot; ItemIcon[i] the
    // slot of the i-th row added.
    std::vector<int> IconSysIndex;
    std::vector<int> ItemIcon;
    QList<QIcon> ImageList2;

protected:
    bool KeyDown(QKeyEvent* e) override;
    void DblClick() override;
    QString listedFolder() const override;
    QString joinPath(const QString& folder, const QString& name) const override;

private:
    void summary(int count, uint64_t total) override;
    int m_rows = 0; // rows added by the running listing
    QHash<QString, int> m_iconOfExtension;
};
