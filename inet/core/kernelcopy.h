#pragma once
// The kernel's own copies between the data socket and a local file: splice from the
// socket through a pipe into the file, sendfile from the file into the socket. The file's
// bytes then never pass through this process's memory. Each call says when the kernel
// refuses (a file opened for appending, a file system or socket without the support), so
// that the caller moves those bytes itself; a refusal never costs a byte.
#include "inet/core/net.h"

#include <cstddef>

namespace skwinet {

// A pipe that carries spliced bytes from the socket to the file; made on first use.
class SplicePipe
{
public:
    SplicePipe() = default;
    ~SplicePipe() { reset(); }
    SplicePipe(SplicePipe&& o) noexcept;
    SplicePipe& operator=(SplicePipe&& o) noexcept;
    SplicePipe(const SplicePipe&) = delete;
    SplicePipe& operator=(const SplicePipe&) = delete;

    bool open(); // false when no pipe can be made
    void reset();
    int readEnd() const { return m_fd[0]; }
    int writeEnd() const { return m_fd[1]; }
    size_t capacity() const { return m_capacity; }
    // The file of this transfer took no splice: its later pieces go by copy at once.
    bool fileRefuses() const { return m_fileRefuses; }
    void refuseFile() { m_fileRefuses = true; }
    // The file descriptor whose open mode was looked at.
    bool checked(int fd) const { return m_checkedFd == fd; }
    void check(int fd) { m_checkedFd = fd; }

private:
    int m_fd[2] = {-1, -1};
    size_t m_capacity = 0;
    bool m_fileRefuses = false;
    int m_checkedFd = -1;
};

enum class CopyResult {
    Ok,        // moved > 0 bytes
    Closed,    // the socket's peer ended the data (nothing moved)
    Refused,   // the kernel does not do this copy here; nothing moved, nothing lost
    NotNow,    // the socket takes nothing without waiting (sendfile only)
    FileEnded, // the file has fewer bytes than asked (sendfile only)
    FileFailed, // the local file failed: fileError holds its errno
    Timeout,
    Interrupted,
    Failed, // the socket failed
};

// Waits for the socket's first bytes, then moves at most size of what has arrived into
// fileFd at its offset. Bytes the socket gave the pipe that the file then refuses are
// written by copy, so a refusal after the first step loses nothing either.
CopyResult SpliceToFile(int socketFd, SplicePipe& pipe, int fileFd, size_t size, int timeoutMs,
                        int wakeFd, size_t& moved, int& fileError);
// Sends at most size bytes of fileFd from its offset into the socket, as much as the
// socket takes without waiting (NotNow when that is nothing).
CopyResult SendFileNow(int socketFd, int fileFd, size_t size, size_t& moved, int& fileError);

// Whether an upload into this socket should go by sendfile. Not when the server is on
// this machine: a server that writes what it receives to its disk takes it markedly
// slower when the data are the sender's file pages than when they are copies (seen on
// loopback: a 1 GiB upload 1.9 s by sendfile against 1.3 s by copy), so there the copy
// is the faster way; across a network sendfile saves the copy.
bool SendfileFits(int socketFd);

// For tests: makes the kernel's copies count as refused, as on a file system or socket
// without them, so the fallbacks can be driven where the kernel would do the copy.
void RefuseKernelCopies(bool refuse);
// For tests: uploads to a server on this machine go by sendfile too, so that the
// kernel's path can be driven on loopback.
void SendfileToThisHost(bool allow);

} // namespace skwinet
