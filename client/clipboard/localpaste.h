#pragma once
// Paste with a local folder as the destination: local items are copied or moved by
// the shell's file operation (with its own progress, questions and error messages);
// server items are downloaded, and for a Cut deleted on the server once their copies
// arrived whole.
#include <QString>

#include <cstdint>
#include <functional>

class Main;
class Clipboard;
class ServerPaste;

class LocalPaste
{
public:
    LocalPaste(Main& main, Clipboard& clipboard, ServerPaste& serverPaste);

    // Local Files > Paste and Local Folders > Paste.
    void zLocalFiles_Paste_Click();
    void zLocalSubs_Paste_Click();

    // The shell's copy (Copy) or move (Cut) of the item rows into destination.
    // aborted: the user cancelled or declined something; failed: an item could not be
    // copied or moved (the shell has said why). A failed move keeps its source.
    struct Outcome
    {
        bool aborted = false;
        bool failed = false;
    };
    Outcome ShellCopyMove(const QString& destination, uint16_t flags);
    // True (after its message) when the folder on the clipboard must not be pasted
    // into row 2's folder: it is the folder itself or lies inside it.
    bool CheckFolderPasteTarget();

    // The folder download of Local Folders > Paste (a server folder into row 2).
    std::function<void()> folderDownload;

    // The local folder of row 3 copied or moved into row 2's folder; its node follows
    // and the new folder is shown.
    void pasteLocalFolder();

private:
    // Download of server file items; for a Cut the sources whose copies arrived go.
    void downloadItems();
    // A server folder downloaded into row 2's folder; for a Cut its tree goes.
    void pasteServerFolder();

    Main& m_main;
    Clipboard& m_clip;
    ServerPaste& m_serverPaste;
};
