#include "../Files.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool flushToDisk(const std::string& utf8Path)
{
    // Read access is enough: fsync writes out the file's pages whoever wrote them.
    const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

}  // namespace platform
