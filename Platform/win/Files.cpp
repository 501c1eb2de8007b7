#include "../Files.h"

#include <windows.h>

#include "../Utf.h"

namespace platform {

bool flushToDisk(const std::string& utf8Path)
{
    // FlushFileBuffers needs a handle with write access; the file stays open to its writer.
    const std::u16string wide = fromUtf8(utf8Path);
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

}  // namespace platform
