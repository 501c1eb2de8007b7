#pragma once
// Files the server writes where this program sees them too.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Writes what the system still holds of the file at `utf8Path` to the disk, and returns when it
// is there. False where the file does not open for it or the system reports a failure.
bool flushToDisk(const std::string& utf8Path);

// What the folder at `utf8Path` offers the server that keeps a database in it.
struct FolderRoom {
    bool exists = false;
    // The server process may create files in it: the folder is not on a read-only drive, and
    // where the system tells who the process `serverProcess` runs as (Linux), its permissions let
    // that user write there; else what this process may do there stands in.
    bool writable = false;
    std::optional<std::uint64_t> freeBytes;  // free for a user without the system's reserve
};
FolderRoom folderRoom(const std::string& utf8Path, long serverProcess = 0);

// Which file on which drive `utf8Path` names, as a text that stays with the file while it is
// renamed, written or held open by the server, and that another file put under its name does not
// share (device, inode and, where the filesystem keeps it, the time of birth; volume serial and
// file index). Empty where the file cannot be looked at.
std::string fileIdentity(const std::string& utf8Path);

// Where the folder at `utf8Path` lies as this program sees it. The server on this machine opens a
// database only in a folder of its own drives, and the run checks the room and the backup through
// its own view of that folder.
enum class FolderPlace {
    Here,       // a folder on a drive of this machine
    Elsewhere,  // on another computer: a UNC path (\\server\share\...), a mapped or network drive, a
                // network file system
    Unseen,     // not there for this program: missing, or hidden from its user (its files too)
};
FolderPlace folderPlace(const std::string& utf8Path);

// The folder for the protocols of the runs (UTF-8, without a separator at its end), made by the
// caller: on Windows %LOCALAPPDATA%\Zeichensatz-Reparatur, elsewhere
// $XDG_STATE_HOME/zeichensatz-reparatur (~/.local/state/zeichensatz-reparatur where that is not
// set or not absolute). Empty where the environment names no such place.
std::string protocolFolder();

}  // namespace platform
