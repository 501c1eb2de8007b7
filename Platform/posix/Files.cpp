#include "../Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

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

namespace {

struct Credentials {
    uid_t uid;
    std::vector<gid_t> groups;  // the effective group first
};

// Who process `pid` runs as, from /proc/<pid>/status; nullopt where the system does not say.
std::optional<Credentials> credentialsOf(long pid)
{
    if (pid <= 0) return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    std::vector<gid_t> groups;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // "Uid:" and "Gid:" list the real, effective, saved and file-system ids: the effective one counts.
        long real = 0, effective = 0;
        if (key == "Uid:" && fields >> real >> effective) uid = static_cast<uid_t>(effective);
        if (key == "Gid:" && fields >> real >> effective) gid = static_cast<gid_t>(effective);
        if (key == "Groups:")
            for (long g = 0; fields >> g;) groups.push_back(static_cast<gid_t>(g));
    }
    if (!uid || !gid) return std::nullopt;
    groups.insert(groups.begin(), *gid);
    return Credentials{*uid, groups};
}

Credentials ownCredentials()
{
    Credentials c{geteuid(), {getegid()}};
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(n));
        if (getgroups(n, more.data()) == n) c.groups.insert(c.groups.end(), more.begin(), more.end());
    }
    return c;
}

// The permission bits of the folder for `who`, as the kernel applies them without access control lists.
bool mayCreateIn(const struct stat& folder, const Credentials& who)
{
    if (who.uid == 0) return true;
    if (folder.st_uid == who.uid) return (folder.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
    if (std::find(who.groups.begin(), who.groups.end(), folder.st_gid) != who.groups.end())
        return (folder.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
    return (folder.st_mode & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH);
}

}  // namespace

FolderRoom folderRoom(const std::string& utf8Path, long serverProcess)
{
    FolderRoom room;
    struct stat folder {};
    if (::stat(utf8Path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return room;
    room.exists = true;
    struct statvfs fs {};
    if (::statvfs(utf8Path.c_str(), &fs) != 0) return room;
    room.freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    if (fs.f_flag & ST_RDONLY) return room;
    const std::optional<Credentials> server = credentialsOf(serverProcess);
    room.writable = mayCreateIn(folder, server ? *server : ownCredentials());
    return room;
}

std::string fileIdentity(const std::string& utf8Path)
{
    struct stat file {};
    if (::stat(utf8Path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return {};
    std::string identity = std::to_string(static_cast<unsigned long long>(file.st_dev)) + ":" +
                           std::to_string(static_cast<unsigned long long>(file.st_ino));
#ifdef STATX_BTIME
    // A file made after the original was deleted (a restore into its place) may get its inode
    // again; where the filesystem keeps the time of birth, that tells the two apart.
    struct statx born {};
    if (::statx(AT_FDCWD, utf8Path.c_str(), 0, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME))
        identity += ":" + std::to_string(static_cast<long long>(born.stx_btime.tv_sec)) + "." +
                    std::to_string(static_cast<unsigned long>(born.stx_btime.tv_nsec));
#endif
    return identity;
}

FolderPlace folderPlace(const std::string& utf8Path)
{
    struct stat folder {};
    if (::stat(utf8Path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return FolderPlace::Unseen;
    // The run looks at the files in it by name, the backups among them.
    if (::access(utf8Path.c_str(), X_OK) != 0) return FolderPlace::Unseen;
    struct statfs fs {};
    if (::statfs(utf8Path.c_str(), &fs) != 0) return FolderPlace::Here;
    // The file systems that keep their files on another computer; the server here would hand a
    // database on one of them to that computer's server, or refuse it.
    constexpr unsigned long kNetworkFileSystems[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x564C,      // NCP
        0x5346414F,  // AFS
        0x73757245,  // Coda
        0x01021997,  // 9P
        0x00C36400,  // Ceph
    };
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
    for (const unsigned long network : kNetworkFileSystems)
        if (type == network) return FolderPlace::Elsewhere;
    return FolderPlace::Here;
}

std::string protocolFolder()
{
    // A relative XDG_STATE_HOME counts as unset, as the desktop's base directories have it.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/zeichensatz-reparatur";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/state/zeichensatz-reparatur";
}

}  // namespace platform
