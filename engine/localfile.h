#pragma once
// The engine's local file work: at most one local file open at a time, read or
// written through the buffer of common/localio.h, so that the 1 KiB blocks of the
// transfer loops cost a copy and not a system call each. Error codes are errno values
// (0 = success).
#include "common/localio.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class LocalFile
{
public:
    static constexpr size_t BufferSize = LocalBufferSize;
    // How many bytes written between two marks of the server file's date.
    static constexpr size_t StampInterval = size_t(16) << 20;

    LocalFile();
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // Creates folder/name anew for writing (an existing file is replaced; one that
    // refuses writing gets its owner's write permission and a second try). The file
    // is created inside folder itself: name must be a bare name, and a symbolic link
    // standing at that name is refused rather than followed out of the folder.
    int OpenFileToWrite(const std::string& folder, const std::string& name);
    // Opens the existing regular file folder/name to append to it, when it holds
    // exactly `size` bytes (a resumed download); EAGAIN when its size differs.
    int OpenFileToAppend(const std::string& folder, const std::string& name, int64_t size);
    // While the file is written its modification time is kept at `seconds` (Unix
    // time), set again after every write to disk and at the close, so that even a run
    // ended from outside leaves the file marked with the server file's date.
    // The stamp is given at once, which also arms StampActiveFileOnSignal for the file:
    // a block the library writes may reach the disk before the loop hears of it.
    void StampWith(int64_t seconds);
    // Appends a block and advances ptr (1-based position of the next byte). On a
    // failure the file is closed, so later blocks of the same file fail too.
    int AddToFile(const char* block, size_t length, int64_t& ptr);

    // The block loops hand the open file itself to the Internet library, which moves a
    // block between it and the server (by the kernel where it can). WriteDescriptor: the
    // file open for writing, with what waits in the buffer written out first; -1 with
    // error set when that fails or nothing is open for writing. AddedToFile then counts
    // a block the library wrote as AddToFile would.
    int WriteDescriptor(int& error);
    void AddedToFile(size_t length, int64_t& ptr);
    // ReadDescriptor: the file open for reading at ptr (nothing read ahead), -1 when none.
    // ReadByOther then counts a block the library read from it as ReadFromFile would.
    int ReadDescriptor() const;
    void ReadByOther(size_t length, int64_t fileSize, int64_t& ptr);

    // The file open for writing, written from its start, will come to `size` bytes: its
    // blocks are taken on the disk ahead of the data, ReserveStep at a time (the file's
    // length is left as it is), so the file system need not find room for the data page
    // by page as it arrives. The close gives back what was taken beyond the bytes
    // written; a run ended from outside leaves at most one step taken. Nothing changes
    // where the file system cannot.
    static constexpr int64_t ReserveStep = int64_t(64) << 20;
    void ReserveSpace(int64_t size);

    // Opens an existing regular file folder/name for reading; fileBytes = its size.
    int OpenFileToRead(const std::string& folder, const std::string& name, int64_t& fileBytes);
    // The file open for reading continues at byte offset (0-based): a resumed upload.
    int SeekRead(int64_t offset);
    // Reads up to length bytes at offset of the file open for reading, without moving
    // its position; got says how many came.
    int ReadAt(int64_t offset, char* block, size_t length, size_t& got) const;
    // Reads min(blockLength, bytesLeft) bytes at ptr, where bytesLeft = fileSize - ptr + 1
    // on entry; advances ptr and closes the file once it has passed fileSize.
    int ReadFromFile(char* block, size_t blockLength, int64_t fileSize, int64_t& ptr,
                     int64_t& bytesLeft, size_t& bytesRead);

    // Closes the open file, writing out what is buffered; the error of that last write
    // or of the close, 0 when nothing was open.
    int CloseActiveFile();
    bool isOpen() const { return m_fd >= 0; }

private:
    void drop();
    int giveBackReserve();
    void reserveAhead(int64_t written);
    void stamp();
    int adopt(int fd);

    // Takes the file out of the signal handler's table, with the stamp's descriptor.
    void disarm();

    int m_slot; // of the signal handler's table
    int m_fd = -1;
    bool m_writing = false;
    bool m_stamped = false;
    int64_t m_reserveTo = 0; // ReserveSpace's size for the file open for writing
    int64_t m_reserved = 0;  // the blocks taken so far reach this far
    int64_t m_stamp = 0;
    size_t m_sinceStamp = 0;
    BufferedWriter m_writer;
    LocalBuffer m_buffer; // reading
    size_t m_fill = 0;    // reading: bytes held
    size_t m_next = 0;    // reading: next byte of the buffer to hand out
};

// For the engine's SIGTERM handler (the client's Cancel ends the engine with it): gives
// each file being written its stamp once more, since the write the signal came after
// has set its time to now, and lets no later write reach the file (the process ends
// next). Async-signal-safe.
void StampActiveFileOnSignal();

// A regular file folder/name (no symbolic link followed): its size and modification
// time in Unix seconds; false when there is none.
bool LocalFileState(const std::string& folder, const std::string& name, int64_t& size,
                    int64_t& mtime);
// Gives the regular file folder/name (no symbolic link followed) the modification time
// `seconds` (Unix time); 0 or errno.
int StampInFolder(const std::string& folder, const std::string& name, int64_t seconds);
// Renames folder/from to folder/to inside the folder (an existing `to` is replaced),
// keeping the dates `from` has; 0 or errno.
int RenameInFolder(const std::string& folder, const std::string& from, const std::string& to);

// The block of the transfer loops. The loops once moved a kilobyte a call; a call then
// cost more than its bytes (1,048,576 library calls per GiB, 0.13 s of the engine's own
// processor time), so a block is now 256 KiB: 4096 calls per GiB, each handing the
// library the file itself to move the block by the kernel (WriteDescriptor below).
constexpr int64_t TransferBlockSize = int64_t(256) << 10;
// A transfer whose blocks fill quickly asks for larger ones, up to this (256 calls per
// GiB, not 4096): on loopback, the calls of 256 KiB were a quarter of a download's time.
// A block that is slow to fill brings the size back to the file's first block, so that a
// slow link's progress still moves every block.
constexpr int64_t LargestBlock = int64_t(4) << 20;
// The next block after one of `block` bytes that took `micros` to fill; `first` is the
// file's first block, the smallest.
int64_t NextBlock(int64_t block, int64_t micros, int64_t first);
// Times the blocks of one file, from its start, and gives each next block's size by
// NextBlock.
class BlockPacer
{
public:
    explicit BlockPacer(int64_t first) : m_first(first), m_start(Clock::now()) {}
    // The block after one of `block` bytes that ended now.
    int64_t next(int64_t block)
    {
        const Clock::time_point now = Clock::now();
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(now - m_start).count();
        m_start = now;
        return NextBlock(block, micros, m_first);
    }

private:
    using Clock = std::chrono::steady_clock;
    int64_t m_first;
    Clock::time_point m_start;
};

// The upload block rules: one byte more than the block when the size leaves 10 on
// division by 64, else the block; a last part smaller than one block is what is left
// (with blocks of one size, the size modulo the block size).
int64_t UploadBlockSize(int64_t fileSize);
int64_t NextUploadBlock(int64_t bytesLeft, int64_t blockSize);
