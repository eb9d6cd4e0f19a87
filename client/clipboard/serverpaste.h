#pragma once
// Paste with a server folder as the destination: server files are moved by renames
// and copied through a private staging folder made for the paste (or by the server itself where
// it offers SITE CPFR / SITE CPTO), under the window `FTPCopy`, each replace of an
// existing file asked first in `ConfirmReplaceFTP`; local files are uploaded, and
// for a Cut deleted once their copies arrived whole. Folders are re-created under
// the destination and their files copied or moved into place.
#include "inet/wininettypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <memory>

namespace Staging {
class PrivateFolder;
}
class Main;
class Clipboard;
class FTPCopy;

class ServerPaste
{
public:
    ServerPaste(Main& main, Clipboard& clipboard);
    ~ServerPaste();

    // The answer of the replace dialog: "Yes", "Yes To All", "No", "Cancel", or empty
    // when the target did not exist.
    QString ReplaceAnswer;

    // Remote Files > Paste and Remote Folders > Paste.
    void zRemoteFiles_Paste_Click();
    void zRemoteSubs_Paste_Click();

    // Copies or moves the server folder of row 3, with everything below it, into
    // destination (row 2): its tree re-created there, its files copied or moved, and
    // for a Cut the emptied old folders removed. False when it could not be walked.
    bool PasteServerFolder(const QString& destination);
    // Copies or moves the item rows (files of one folder) into destination. Files that
    // were not copied or moved are named in one message with the server's replies.
    void PasteServerFiles(const QString& destination);
    // Copies or moves the item rows (the files of a tree) below row 2, by their paths
    // relative to P; the first failure shows the server's reply and ends the paste.
    // Returns the success of the last file.
    bool PasteServerTree(const QString& P);
    // Asks before target is replaced by source; the answer is in ReplaceAnswer.
    void ConfirmServerReplace(const std::string& source, const std::string& target);
    // Copies one server file to target; false when it did not arrive, with the reason
    // in lastCopyFailure().
    bool CopyServerFile(const std::string& source, const std::string& target);
    QString lastCopyFailure() const { return m_copyFailure; }
    // Re-creates the folders of `lstSubTree` under destination, with their nodes.
    void RemoteSubTree_Create(const QString& destination);
    // Removes the folders of `lstSubTree` from the server, deepest first. arrived
    // tells for a server file left in them whether its copy is whole, so that it may
    // be deleted (no test: none may); a folder still holding a file is kept.
    using Arrived = std::function<bool(const QString& path, uint64_t size)>;
    void RemoteSubTree_Remove(const Arrived& arrived = {});
    // Removes the local folders of `lstSubTree` after an upload, deepest first: only
    // the files whose copies arrived are deleted, only emptied folders are removed.
    using LocalArrived = std::function<bool(const QString& path)>;
    void LocalSubTree_Remove(const LocalArrived& arrived = {});

    // The folder upload of Remote Folders > Paste (a local folder onto the server).
    std::function<void()> folderUpload;

    // The copy window while a paste runs, else null.
    FTPCopy* copyWindow() const { return m_copyWindow.get(); }

private:
    // Upload of local file items; for a Cut the sources whose copies arrived go.
    void uploadItems();
    // A local folder uploaded below row 2; for a Cut its tree goes as far as it arrived.
    void pasteLocalFolder();
    // The rename or copy of one file. False when it did not happen.
    bool moveOrCopy(const std::string& source, const std::string& target);
    // The replace question for one item unless a "Yes To All" stands in remembered, which
    // keeps the last answer: Go, Skip (No) or Stop (Cancel).
    enum class Replace { Go, Skip, Stop };
    Replace askReplace(const std::string& source, const std::string& target, QString& remembered);
    // A server entry by the bytes of its path: found, its size and its date text.
    bool lookUp(const std::string& path, uint64_t& size, QString& dateText);
    bool serverCopy(const std::string& source, const std::string& target);
    // The upload of a staged copy onto target, through a part beside it.
    bool putWhole(const std::string& local, const std::string& target);
    void closeCopyWindow();

    Main& m_main;
    Clipboard& m_clip;
    std::unique_ptr<FTPCopy> m_copyWindow;
    // The private folder of the running paste's staged copies, made at its first copy.
    std::unique_ptr<Staging::PrivateFolder> m_staging;
    QString m_copyFailure;
    // The connection whose server refused SITE CPFR: asked no more.
    HINTERNET m_noServerCopy = nullptr;
    // The connection whose server renames nothing: copies go to their names at once.
    HINTERNET m_noRenames = nullptr;
};
