#pragma once
// The window `TransferSubs` ("Transferring Folders") of the folder transfers: the
// summary of the walked tree, the folder counter, and the run of one engine job per
// folder (`UploadSubs`, `DownloadSubs`) over the folder pairs of `LVTransferSpec`.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

class Main;
class Transfers;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

// The destination of each folder of a sub-tree: the destination folder joined with the
// folder's path relative to the source's parent (for "/" right after it). Separators
// are "/" on both sides, so the relative path is taken over as it stands. A folder not
// below parent, or whose relative path holds an empty, "." or ".." component, gives no
// pair: it could only name a place outside the destination.
std::vector<std::pair<std::string, std::string>> FolderPairs(
    const std::vector<std::string>& folders, const std::string& parent,
    const std::string& destination, bool upload);

class TransferSubs : public QDialog
{
public:
    TransferSubs(Main& main, Transfers& transfers);

    QLabel* lbl0 = nullptr;  // lbl(0) "Copying Folder -"
    QLabel* lbl11 = nullptr; // lbl(11) "Including inside folders -"
    QLabel* lbl10 = nullptr; // lbl(10) "Files -"
    QLabel* lbl3 = nullptr;  // lbl(3) "Total bytes to transfer -"
    QLabel* lbl4 = nullptr;  // lbl(4) "From -"
    QLabel* lbl5 = nullptr;  // lbl(5) "To -"
    QLabel* lblSubName = nullptr;
    QLabel* lblInsideSubs = nullptr;
    QLabel* lblNFiles = nullptr;
    QLabel* lblTaggedBytes = nullptr;
    QLabel* lblSrcPath = nullptr;
    QLabel* lblDestPath = nullptr;
    QLabel* lblToLCase1 = nullptr;
    QLabel* lblToLCase2 = nullptr;
    QLabel* lblProgress = nullptr;
    QPushButton* cmdTransfer = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdCancel = nullptr;
    // One row per folder: the source folder, "*", the destination folder.
    QListWidget* LVTransferSpec = nullptr;
    QTimer* tmrTransfer = nullptr;

    // Folders the walk could not read, said after the transfer.
    QStringList unread;
    // The entries the walk left out (links to folders, special files), said with them.
    QStringList skipped;
    // What the server walk or a folder's job left out, each "path (why)", at most
    // PaneTexts::LeftOutShown of them, their number, and the bound the walk stopped at.
    QStringList leftOut;
    int64_t leftOutCount = 0;
    QString stopped;

    // Place, buttons and the lower-case note; the command calls it once the labels
    // and the caption of cmdTransfer are filled.
    void Form_Load();
    void cmdTransfer_Click();
    void cmdCancel_Click();
    void cmdClose_Click();
    void tmrTransfer_Timer();
    void UploadSubs(bool& cancelled);
    void DownloadSubs(bool& cancelled);

    // The pairs of LVTransferSpec.
    void addPair(const std::string& source, const std::string& destination);
    std::pair<QString, QString> pair(int row) const;

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    // The run of both directions; upload false is the download.
    void transferSubs(bool upload, bool& cancelled);
    // The destination folder of a pair is made: on the server on the client's own
    // connection, or on disk; when it was made it joins its tree.
    void makeFolder(bool upload, const QString& folder);
    // Lists the source folder as the current folder of its side; false when it could
    // not be listed (nothing of another folder is taken for it then).
    bool listSource(bool upload, const QString& folder);
    // Runs the engine for the listed files of folder into destination; false when the
    // folder transfer is to stop.
    bool runFolderJob(bool upload, const QString& folder, const QString& destination,
                      QString& remembered);
    void reportUnread();
    bool confirmTransfer() const;

    Main& m_main;
    Transfers& m_transfers;
    bool m_activated = false;
    bool m_running = false;
};
