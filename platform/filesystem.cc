/*
 * Wraps Linux file calls behind functions that report failures as errno values and hand results
 * back through pointers. An error is saved before cleanup calls that could overwrite errno. Folder
 * listings run through a heap-allocated handle that the caller opens, reads until false and
 * closes. Copies and new private files refuse an existing target, and remove what they created if
 * a later step fails.
 */
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

// Super-block magic numbers of file systems whose free space is not that of
// a local fixed disk (network, optical media, memory).
constexpr uint32_t kNonFixedFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x564C,      // NCP
    0x00C36400,  // Ceph
    0x01021997,  // 9P
    0x9660,      // ISO 9660
    0x15013346,  // UDF
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
};

// Keeps a failure from looking like success: callers treat 0 as no error, so an unset errno
// becomes EIO.
int Errno() { return errno ? errno : EIO; }

// Leaves is_link alone, because st may already describe the link's target; GetEntryFacts sets it
// from lstat beforehand.
void FillFacts(const struct stat& st, EntryFacts* facts) {
  facts->is_folder = S_ISDIR(st.st_mode);
  facts->is_regular = S_ISREG(st.st_mode);
  facts->size = static_cast<uint64_t>(st.st_size);
  facts->modify_time = st.st_mtim.tv_sec;
  facts->access_time = st.st_atim.tv_sec;
}

// Reads a link's text, growing the buffer as needed.
int ReadLink(const std::string& path, std::string* target) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0)
      return Errno();
    // readlink cuts a long text without saying so, so a completely filled buffer counts as
    // possibly cut and is retried larger.
    if (static_cast<size_t>(n) < buffer.size()) {
      target->assign(buffer.data(), static_cast<size_t>(n));
      return 0;
    }
    // Doubling from 256 reaches exactly 1 MiB after 12 steps; a text that fills even that is
    // refused.
    if (buffer.size() >= (1u << 20))
      return ENAMETOOLONG;
    buffer.resize(buffer.size() * 2);
  }
}

int WriteAll(int fd, const char* data, size_t length) {
  // One write may take only part of the data, so the loop advances by what was accepted.
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Errno();
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

int CopyContent(int from, int to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Errno();
    }
    if (n == 0)
      return 0;
    int error = WriteAll(to, buffer.data(), static_cast<size_t>(n));
    if (error)
      return error;
  }
}

int CopyRegularFile(const std::string& old_path, const std::string& new_path) {
  // The caller has already handled links; O_NOFOLLOW makes the open fail if a link has taken the
  // path's place since.
  int from = open(old_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (from < 0)
    return Errno();
  struct stat st;
  if (fstat(from, &st) != 0) {
    int error = Errno();
    close(from);
    return error;
  }
  // Checked again on the open descriptor, since the path may have changed after the caller's
  // lstat.
  if (!S_ISREG(st.st_mode)) {
    close(from);
    return EINVAL;
  }
  // Owner-only until the copy is complete; the source's bits come last.
  int to = open(new_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
  if (to < 0) {
    int error = Errno();
    close(from);
    return error;
  }
  int error = CopyContent(from, to);
  // Unlike the mode given to open, fchmod is not reduced by the umask.
  if (!error && fchmod(to, st.st_mode & 07777) != 0)
    error = Errno();
  if (!error) {
    // Set after the content, because writing would renew the modification time. Both values were
    // read before the copy touched the source.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(to, times) != 0)
      error = Errno();
  }
  close(from);
  // close can report a delayed write error, so it decides success too, without replacing an
  // earlier error.
  if (close(to) != 0 && !error)
    error = Errno();
  // Reached only after O_EXCL created the target, so no file that was there before is removed.
  if (error)
    unlink(new_path.c_str());
  return error;
}

}  // namespace

size_t MaxPathLength() { return PATH_MAX; }

int GetEntryFacts(const std::string& path, bool follow_links,
                  EntryFacts* facts) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return Errno();
  EntryFacts result;
  result.is_link = S_ISLNK(st.st_mode);
  // is_link stays true even when the other facts come from the target. A dangling link fails here,
  // but succeeds when links are not followed.
  if (result.is_link && follow_links) {
    if (stat(path.c_str(), &st) != 0)
      return Errno();
  }
  FillFacts(st, &result);
  if (facts)
    *facts = result;
  return 0;
}

int GetCreationTime(const std::string& path, time_t* time) {
  struct statx stx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0)
    return Errno();
  // statx can succeed on a file system that keeps no creation time; only the returned mask tells.
  if (!(stx.stx_mask & STATX_BTIME))
    return ENODATA;
  *time = static_cast<time_t>(stx.stx_btime.tv_sec);
  return 0;
}

// OpenDirectory allocates this and CloseDirectory frees it together with the stream.
struct DirectoryHandle {
  DIR* dir;
};

DirectoryHandle* OpenDirectory(const std::string& path, int* error) {
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    if (error)
      *error = Errno();
    return nullptr;
  }
  return new DirectoryHandle{dir};
}

// Names arrive in the file system's own order, with "." and ".." among them.
bool ReadDirectory(DirectoryHandle* handle, std::string* name) {
  if (!handle)
    return false;
  struct dirent* entry = readdir(handle->dir);
  if (!entry)
    return false;
  *name = entry->d_name;
  return true;
}

void CloseDirectory(DirectoryHandle* handle) {
  if (!handle)
    return;
  closedir(handle->dir);
  delete handle;
}

int CreateNewPrivateFile(const std::string& path, int* fd) {
  // O_EXCL also refuses a symbolic link planted at |path|.
  int result = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
  if (result < 0)
    return Errno();
  // The umask may have taken bits away; owner read and write are the point.
  if (fchmod(result, S_IRUSR | S_IWUSR) != 0) {
    int error = Errno();
    close(result);
    unlink(path.c_str());
    return error;
  }
  *fd = result;
  return 0;
}

int CloseDescriptor(int fd) { return close(fd) == 0 ? 0 : Errno(); }

int MakeFolder(const std::string& path, unsigned mode) {
  return mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : Errno();
}

int RemoveFolder(const std::string& path) {
  return rmdir(path.c_str()) == 0 ? 0 : Errno();
}

int RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 ? 0 : Errno();
}

int RenameNoReplace(const std::string& old_path, const std::string& new_path) {
  if (renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(),
                RENAME_NOREPLACE) == 0)
    return 0;
  int error = Errno();
  // These two can mean that the flag or the call is unsupported; any other error, such as EEXIST,
  // is final.
  if (error != EINVAL && error != ENOSYS)
    return error;
  // File systems without the no-replace flag: check, then rename.
  struct stat st;
  // lstat makes even a dangling link count as an existing target.
  if (lstat(new_path.c_str(), &st) == 0)
    return EEXIST;
  return rename(old_path.c_str(), new_path.c_str()) == 0 ? 0 : Errno();
}

int CopyFileNoReplace(const std::string& old_path,
                      const std::string& new_path) {
  struct stat st;
  if (lstat(old_path.c_str(), &st) != 0)
    return Errno();
  // The link itself is copied with its text unchanged, so a relative target is resolved from the
  // new place.
  if (S_ISLNK(st.st_mode)) {
    std::string target;
    int error = ReadLink(old_path, &target);
    if (error)
      return error;
    return symlink(target.c_str(), new_path.c_str()) == 0 ? 0 : Errno();
  }
  // Refused before any open, which could block on a FIFO.
  if (!S_ISREG(st.st_mode))
    return EINVAL;
  return CopyRegularFile(old_path, new_path);
}

std::string TemporaryFolder() {
  const char* tmpdir = getenv("TMPDIR");
  // A relative TMPDIR is ignored, since its meaning would change with the current folder.
  if (tmpdir && tmpdir[0] == '/')
    return tmpdir;
  return "/tmp";
}

int MakeTemporaryFile(const std::string& folder, const std::string& prefix,
                      std::string* path) {
  // No separator is added, so folder must end in a slash: "/tmp/" and "a" give "/tmp/aXXXXXX".
  std::string name = folder + prefix + "XXXXXX";
  // mkostemp replaces the X characters in place, so it needs a writable, terminated copy.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0)
    return Errno();
  // The empty file stays behind to hold the name; removing it is up to the caller.
  close(fd);
  path->assign(buffer.data());
  return 0;
}

int ExecutablePath(std::string* path) { return ReadLink("/proc/self/exe", path); }

int CurrentFolder(std::string* path) {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= (1u << 20))
      return Errno();
    buffer.resize(buffer.size() * 2);
  }
  path->assign(buffer.data());
  return 0;
}

int VolumeFreeSpace(const std::string& path, uint64_t* bytes,
                    bool* removable_or_remote) {
  // A path that does not exist (yet) is on the volume of its nearest
  // existing ancestor.
  std::string probe = path.empty() ? std::string(".") : path;
  struct statfs fs;
  // A missing "/a/b/c" is tried as "/a/b", "/a" and then "/"; a relative "x/y" as "x" and then
  // ".". Reaching "/" or "." ends the climb, so the loop terminates.
  while (statfs(probe.c_str(), &fs) != 0) {
    int error = Errno();
    if ((error != ENOENT && error != ENOTDIR) || probe == "/" || probe == ".")
      return error;
    // Without this, "/a/b/" would only lose its slash and the same folder would be tried twice.
    while (probe.size() > 1 && probe.back() == '/')
      probe.pop_back();
    size_t slash = probe.rfind('/');
    if (slash == std::string::npos)
      probe = ".";
    else if (slash == 0)
      probe = "/";
    else
      probe.resize(slash);
  }
  bool non_fixed = false;
  for (uint32_t magic : kNonFixedFileSystems) {
    // Narrowing to 32 bits lets a sign-extended f_type match constants with the top bit set.
    if (static_cast<uint32_t>(fs.f_type) == magic)
      non_fixed = true;
  }
  if (removable_or_remote)
    *removable_or_remote = non_fixed;
  struct statvfs vfs;
  if (statvfs(probe.c_str(), &vfs) != 0)
    return Errno();
  // Counts the blocks open to unprivileged users, in f_frsize units: 1000 blocks of 4096 give
  // 4096000 bytes.
  if (bytes)
    *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return 0;
}

}  // namespace platform
