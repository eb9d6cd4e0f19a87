#pragma once
// The server file list `ListView2`: the plain files of the server folder in
// `lblServerPath`, with their sizes and the dates the server gives.
#include "client/panes/filelist.h"
#include "inet/wininettypes.h"

#include <QString>

// A listing the library stopped at one of its caps (entries or bytes): LoadFiles_Remote
// has said so itself.
bool ListingCapped(DWORD error);

class RemoteList : public FileList
{
public:
    explicit RemoteList(Panes& panes);

    // Lists the files of a server folder. failure is set when the listing failed for
    // another reason than an empty folder; the path label then stays as it was.
    // Kept takes the session's listing of the folder where there is one (a folder the
    // user opens); the commands, which change folders, ask the server afresh.
    void LoadFiles_Remote(const QString& ftpPath, bool& failure, bool kept = false);

    // Remote Files > Refresh and Select All.
    void zRemoteFiles_Refresh_Click();
    void zRemoteFiles_SelectAll_Click();
    void Click() override;
    void BeforeLabelEdit();
    // tmrRestoreLV2Selections.
    void tmrRestoreLV2Selections_Timer();

protected:
    void KeyUp(QKeyEvent* e) override;
    // Enter and a double-click on a file download it (activate).
    bool KeyDown(QKeyEvent* e) override;
    void DblClick() override;
    QString listedFolder() const override;
    QString joinPath(const QString& folder, const QString& name) const override;

private:
    void summary(int count, uint64_t total) override;
};
