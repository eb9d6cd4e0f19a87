#pragma once
// The local file system as the panes see it: the volumes of the machine (the drives
// of the tree), a folder's entries with their attribute bits, size and last-write
// time, and the readiness test of a volume with its run-time error number.
//
// Everything goes through LocalFileSystem, so that a test can put its own volumes in
// place or report a volume as unreadable.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The drive picture slots of the local tree.
enum class VolumeKind : int {
    Unknown = 1,   // RAM disk (tmpfs) and anything the type does not tell
    Removable = 6, // a stick, a card, a disk under /media, /run/media or /mnt
    Fixed = 7,     // the root file system
    Optical = 8,   // iso9660, udf
    Network = 9,   // nfs, cifs, smb, sshfs
};

struct Volume
{
    std::string mountPath;
    std::string fsType;
    VolumeKind kind = VolumeKind::Unknown;
};

// Attribute bits of a folder entry, numbered as the find records number them.
enum FileAttribute : uint32_t {
    AttrReadOnly = 0x01, // the user may not write the file
    AttrHidden = 0x02,   // the name begins with "."
    AttrSystem = 0x04,   // never set here
    AttrVolume = 0x08,   // never set here
    AttrDirectory = 0x10,
    AttrArchive = 0x20, // a regular file
    // A symbolic link; the other bits are those of what it points to. A walk over a
    // folder tree does not descend through it, so a link cannot lead it out of the
    // tree or round in a loop.
    AttrReparsePoint = 0x400,
};

struct LocalEntry
{
    std::string name;
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t lastWrite = 0; // file time: 100-ns intervals since 1601, UTC
};

// The volumes described by a mountinfo text (the format of /proc/self/mountinfo):
// "/" always, then removable, optical, network and RAM volumes mounted below /media,
// /run/media and /mnt; pseudo file systems never. A path mounted twice counts once.
std::vector<Volume> ParseMountInfo(const std::string& text);

// The run-time file-error number of a failed system call's errno.
int DriveErrorNumber(int errnoValue);

class LocalFileSystem
{
public:
    virtual ~LocalFileSystem() = default;
    // "/" first, then the others by mount path.
    virtual std::vector<Volume> volumes();
    // 0 when the volume at mountPath can be read, else its run-time error number.
    virtual int volumeError(const std::string& mountPath);
    // The entries of a folder ("." and ".." are not among them): subfolders (links
    // to folders too) with AttrDirectory, regular files (links followed) with
    // AttrArchive, links marked AttrReparsePoint besides. Sockets, FIFOs, devices and
    // dangling links are left out. False when the folder cannot be read.
    virtual bool listFolder(const std::string& path, std::vector<LocalEntry>& entries);
    // The names listFolder leaves out of the same folder: sockets, FIFOs, devices and
    // dangling links (and links to such). False when the folder cannot be read.
    virtual bool listLeftOut(const std::string& path, std::vector<std::string>& names);
};

// The file system in use; tests put their own in place (nullptr: the real one again).
LocalFileSystem& LocalFs();
void SetLocalFs(LocalFileSystem* fs);

} // namespace platform

namespace platform {
// Removes a folder only when it is empty (rmdir). 0, or the errno value (ENOTEMPTY
// when something is still in it).
int RemoveEmptyFolder(const std::string& path);
} // namespace platform
