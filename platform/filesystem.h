// File system calls under the base library's Filesystem. Every function that
// can fail returns 0 on success or the errno value of the failure.
#ifndef PLATFORM_FILESYSTEM_H_
#define PLATFORM_FILESYSTEM_H_

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/paths.h"  // UserDataRoot, MachineDataRoot

namespace platform {

// The system's path limit (bytes, terminator included).
size_t MaxPathLength();

struct EntryFacts {
  bool is_folder = false;  // a real folder (with |follow_links|, or a link to one)
  bool is_link = false;    // the entry itself is a symbolic link (lstat)
  bool is_regular = false;
  uint64_t size = 0;
  time_t modify_time = 0;
  time_t access_time = 0;
};

// Facts of |path|: with |follow_links| of what a symbolic link leads to,
// otherwise of the entry itself. |is_link| always describes the entry.
int GetEntryFacts(const std::string& path, bool follow_links,
                  EntryFacts* facts);

// The creation ("birth") time of |path|; ENODATA when the file system does
// not record one.
int GetCreationTime(const std::string& path, time_t* time);

// Directory listing. The handle is opaque; ReadDirectory gives the names in
// the system's order, "." and ".." included, and false at the end or on a
// read error.
struct DirectoryHandle;
DirectoryHandle* OpenDirectory(const std::string& path, int* error);
bool ReadDirectory(DirectoryHandle* handle, std::string* name);
void CloseDirectory(DirectoryHandle* handle);

// Creates a new file (never opening an existing one or following a link in
// its place) readable and writable by its owner only, whatever the umask.
// |*fd| receives the open descriptor.
int CreateNewPrivateFile(const std::string& path, int* fd);
int CloseDescriptor(int fd);

// One folder with |mode| (not its parents).
int MakeFolder(const std::string& path, unsigned mode);
// An empty folder.
int RemoveFolder(const std::string& path);
// A non-folder entry; a symbolic link is removed itself, never its target.
int RemoveFile(const std::string& path);

// Renames without replacing an existing target (EEXIST); EXDEV when the
// target is on another file system.
int RenameNoReplace(const std::string& old_path, const std::string& new_path);

// Copies |old_path| to the new entry |new_path| (EEXIST when it exists): a
// regular file with its content, permission bits and modification time; a
// symbolic link as a link with the same target. Other kinds (folders, pipes,
// devices, sockets) are refused with EINVAL. A failed copy leaves no partial
// target behind.
int CopyFileNoReplace(const std::string& old_path, const std::string& new_path);

// $TMPDIR when set to an absolute path, else "/tmp".
std::string TemporaryFolder();
// Creates a new empty file named |folder| + |prefix| + a unique suffix and
// returns its full name in |*path|.
int MakeTemporaryFile(const std::string& folder, const std::string& prefix,
                      std::string* path);

// The full path of the running executable.
int ExecutablePath(std::string* path);
int CurrentFolder(std::string* path);

// Bytes available to the caller on the file system holding |path|.
// |*removable_or_remote| is set for network, optical and memory-backed file
// systems (their free space says nothing durable).
int VolumeFreeSpace(const std::string& path, uint64_t* bytes,
                    bool* removable_or_remote);

}  // namespace platform

#endif  // PLATFORM_FILESYSTEM_H_
