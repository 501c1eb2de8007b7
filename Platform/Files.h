#pragma once
// Files the server writes where this program sees them too.
#include <string>

namespace platform {

// Writes what the system still holds of the file at `utf8Path` to the disk, and returns when it
// is there. False where the file does not open for it or the system reports a failure.
bool flushToDisk(const std::string& utf8Path);

}  // namespace platform
