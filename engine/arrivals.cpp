#include "engine/arrivals.h"

#include "common/jobstring.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Arrivals {

namespace {

// The client made the file: it is opened, never created, and never through a link, so
// a name in the environment cannot make the engine write anywhere else.
int OpenRecord()
{
    const char* path = std::getenv(JobArrivalsVariable);
    if (!path || path[0] != '/')
        return -1;
    return ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

void Note(const std::string& sourcePath)
{
    static const int fd = OpenRecord();
    static std::mutex lock;
    if (fd < 0 || sourcePath.empty())
        return;
    std::string record = sourcePath;
    record.push_back('\0');
    // One write per record: the connections' threads never interleave their bytes.
    const std::lock_guard<std::mutex> hold(lock);
    const char* p = record.data();
    size_t left = record.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace Arrivals
