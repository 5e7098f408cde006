// Path helpers over the POSIX file system.
#ifndef PLATFORM_PATHS_H_
#define PLATFORM_PATHS_H_

#include <string>

namespace platform {

// The absolute form of |path|: a relative path is taken from the current
// folder; ".", ".." and repeated "/" are resolved lexically (symbolic links
// are not followed; ".." at the root stays at the root). A trailing "/" is
// kept. False when |path| is empty or the current folder cannot be read.
bool AbsolutePath(const std::string& path, std::string* absolute);

// The per-user root of the product's data: $VESK_HOME if set, else
// $XDG_DATA_HOME (when absolute), else ~/.local/share. Empty when no home
// folder can be found. Read anew on every call, so tests can move it.
std::string UserDataRoot();
// The machine-wide root: $VESK_MACHINE_ROOT if set, else /var/lib/vesk.
std::string MachineDataRoot();

// The per-user private folder for temporary files such as dumps:
// <UserDataRoot>/tmp/ (the folder of the live diagnostic log as well), each
// missing folder created 0700. The last folder must be a real folder (not a
// link) owned by the user; access for others is taken away.
// Ends with "/". False (errno set) when it cannot be made or is not
// private.
bool PrivateTemporaryFolder(std::string* folder);

}  // namespace platform

#endif  // PLATFORM_PATHS_H_
