#pragma once
// One file of a job moved over one connection: the download into its partial file with
// the checks that decide whether it replaces the target, or the upload with the checks
// of what the server kept. It touches no window, so the engine's window thread and the
// threads of further connections run the same code; what it reports comes back as the
// caption and text of the failure box, shown by whoever runs it.
#include "common/jobstring.h"
#include "engine/localfile.h"
#include "inet/wininet.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct FileFailure
{
    QString caption;
    QString text;
};

class FileMover
{
public:
    struct Hooks
    {
        // The block loop begins; offset bytes of the file were already there (a resume).
        std::function<void(int64_t offset)> started;
        // After every block: the bytes it moved, and whether it was the file's last.
        std::function<void(uint64_t bytes, bool last)> moved;
    };

    // serverFile is where the open server file is kept, so that a Cancel on another
    // thread or from a nested event loop can close it; cancelled is set by that Cancel.
    FileMover(const TransferJob& job, HINTERNET connection, std::atomic<HINTERNET>& serverFile,
              LocalFile& localFile, const std::atomic<bool>& cancelled, Hooks hooks);

    // What the server says of a file: its date (Unix seconds, 0 unknown) by MDTM and,
    // when asked for, its size (-1 unknown) by SIZE, each taken from a fresh listing
    // where the server lacks the command.
    struct ServerFacts
    {
        int64_t mtime = 0;
        int64_t size = -1;
    };
    // The first steps of a download, taken ahead (while the window comes up): the date
    // where asked and the server file opened, or the failure of that.
    struct Opened
    {
        std::string name;
        HINTERNET file = nullptr;
        ServerFacts facts;
        std::string reply; // the replies so far, as the thread that opened it has them
        std::optional<FileFailure> failure;
    };

    // dateUpFront: take the server file's date before the transfer, so that a part left
    // behind by a run that is ended from outside still carries it; otherwise it is asked
    // only when a part is there to resume or is left behind. early: the file's first steps
    // taken ahead by open() (for FName, which has no part), or null.
    std::optional<FileFailure> download(const std::string& FName, bool dateUpFront,
                                        Opened* early = nullptr);
    // The first steps of download() for a file with no part beside it (a part asks its
    // own questions first): false, with nothing sent, when it has one.
    bool open(const std::string& FName, bool dateUpFront, Opened& out);
    // May lower-case FName in place, as the job's lower-case flag asks. The data go to
    // <name>UploadPartSuffix beside the target, which is replaced only once the part is whole
    // (a 2xx final reply and, where the server offers SIZE, the local file's size): an
    // upload that breaks off never costs the server's file a byte. A part that is the
    // start of the local file is resumed (REST and STOR). Where the server renames
    // nothing, the file goes to its name at once.
    std::optional<FileFailure> upload(std::string& FName);

    // Files below this size are not worth a round trip before them for the sake of a
    // resume that would save less than that round trip on most links.
    static constexpr int64_t ResumeWorth = 64 * 1024;

private:
    // How a send ended: whole on the server, failed or cancelled (failure says which),
    // or refused before any data moved.
    enum class Sent { Whole, Failed, Refused };
    // Sends the local file localName to serverPath from byte offset on (a REST first; a
    // server that refuses it gets the whole file).
    Sent send(const std::string& localName, const std::string& serverPath, int64_t offset,
              std::optional<FileFailure>& failure);
    // The bytes of the part at partPath that may be kept: its size when it is no longer
    // than the local file open for reading (fileSize bytes) and its last bytes are the
    // local file's bytes at that place; else 0.
    int64_t resumableBytes(const std::string& partPath, int64_t fileSize);
    // Puts the whole part in the target's place: a rename, or where the server renames
    // nothing over a file, the target's delete and then the rename.
    enum class Placed { Done, Failed, NoRenames };
    // Whether a file stands at serverPath.
    bool ServerHas(const std::string& serverPath);
    Placed place(const std::string& partPath, const std::string& serverPath, QString& why);
    // The rest of a download once the server file is open, its data starting at offset.
    std::optional<FileFailure> receive(const std::string& FName, const ServerFacts& facts,
                                       int64_t offset);
    ServerFacts serverFacts(const std::string& serverPath, bool wantSize);
    void setServerDate(const std::string& serverPath, int64_t seconds);
    void placedWhole(const std::string& localName, const std::string& serverPath,
                     const std::string& localPath);

public:
    // The command that sets a server file's date, as far as the job has learnt.
    enum class DateCommand { Mfmt, SiteUtime, None };

private:
    void listedFacts(const std::string& serverPath, ServerFacts& facts);
    // A part that stays behind for a later run gets the server file's date, asked now
    // where it was not asked before the transfer.
    void leaveBehind(const std::string& serverPath, const std::string& part, int64_t mtime);
    void closeServerFile();
    bool cancelled() const { return m_cancelled.load(); }

    const TransferJob& m_job;
    HINTERNET m_connection;
    std::atomic<HINTERNET>& m_serverFile;
    LocalFile& m_localFile;
    const std::atomic<bool>& m_cancelled;
    Hooks m_hooks;
};

// The date of an MDTM reply in Unix seconds (0 when it gives none), and the size of a
// SIZE reply (-1 when it gives none).
int64_t MdtmSeconds(const std::string& reply);
int64_t SizeOfReply(const std::string& reply);
