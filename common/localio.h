#pragma once
// Local file input and output for transfers: small blocks are gathered in a buffer of
// 256 KiB and written out whenever it is full. The size was measured on loopback downloads
// to disk: with 256 KiB (and 64 KiB) every run matched lftp, while with 512 KiB or 1 MiB
// about half the runs took two to four times as long, the kernel's copy into the page
// cache then missing the processor's cache that the bigger buffer crowds out. The buffer
// starts on a page boundary: the kernel copies it into the page cache a page at a time,
// and a source not aligned like its destination makes that copy several times slower.
#include <cstddef>
#include <memory>
#include <string>

constexpr size_t LocalBufferSize = size_t(256) << 10;

struct LocalBufferFree
{
    void operator()(char* p) const;
};
using LocalBuffer = std::unique_ptr<char, LocalBufferFree>;
// A buffer of LocalBufferSize bytes on a page boundary; throws std::bad_alloc.
LocalBuffer NewLocalBuffer();

// Writes all of data, going on after short writes and EINTR; 0 or the errno of the failure.
int WriteFully(int fd, const char* data, size_t size);
// One read(2) of at most size bytes, retried on EINTR; the count, or -1 with errno set.
long ReadSome(int fd, char* data, size_t size);

// Writes content to temp, makes it durable and renames it over target, so that a crash
// leaves either the old file or the new one, never a torn one. mode -1 keeps the mode of
// the file replaced (new files get 0666 less the umask); otherwise the file gets mode.
// folderFd (-1: none) is the target's folder, synced after the rename.
bool ReplaceFileContent(const std::string& target, const std::string& temp,
                        const std::string& content, int mode, int folderFd = -1);

class BufferedWriter
{
public:
    BufferedWriter();
    // Appends data, writing the buffer out each time it fills; 0 or the errno of a failure.
    int append(int fd, const char* data, size_t size);
    // Writes out whatever waits; 0 or errno.
    int flush(int fd);
    // Forgets what waits (after a failure, or for a new file).
    void reset() { m_fill = 0; }

private:
    LocalBuffer m_buffer;
    size_t m_fill = 0;
};

// Makes a folder and the parents it lacks, each made 0700 (as the base directory rules ask
// of the folders they make: a new account may have no ~/.config yet); true when the path is
// a folder afterwards.
bool MakeFolders(const std::string& path);
