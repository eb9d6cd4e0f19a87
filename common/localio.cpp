#include "common/localio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

int WriteFully(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

long ReadSome(int fd, char* data, size_t size)
{
    ssize_t n;
    do
        n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void LocalBufferFree::operator()(char* p) const
{
    std::free(p);
}

LocalBuffer NewLocalBuffer()
{
    LocalBuffer buffer(static_cast<char*>(std::aligned_alloc(4096, LocalBufferSize)));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

BufferedWriter::BufferedWriter() : m_buffer(NewLocalBuffer()) {}

int BufferedWriter::append(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const size_t part = std::min(size, LocalBufferSize - m_fill);
        std::memcpy(m_buffer.get() + m_fill, data, part);
        m_fill += part;
        data += part;
        size -= part;
        if (m_fill == LocalBufferSize) {
            if (const int err = flush(fd))
                return err;
        }
    }
    return 0;
}

int BufferedWriter::flush(int fd)
{
    const int err = WriteFully(fd, m_buffer.get(), m_fill);
    if (err == 0)
        m_fill = 0;
    return err;
}
