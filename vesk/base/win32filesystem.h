#ifndef VESK_BASE_WIN32FILESYSTEM_H_
#define VESK_BASE_WIN32FILESYSTEM_H_

#include <string>

#include "vesk/base/filesystem.h"

namespace vesk_base {

// The system's file system. Paths are UTF-8 and are made absolute and
// normalised before every system call. Folders it creates are private to the
// user (0700), private files 0600.
class Win32Filesystem : public Filesystem {
 public:
  FileStream* OpenFile(const Pathname& filename,
                       const std::string& mode) override;
  bool CreatePrivateFile(const Pathname& filename) override;
  // Deletes a file or a symbolic link (never what the link points to).
  bool DeleteFile(const Pathname& filename) override;
  bool DeleteEmptyFolder(const Pathname& folder) override;
  bool CreateFolder(const Pathname& pathname) override;
  // Renames; across file systems copies the tree and deletes the original.
  // Never replaces an existing target.
  bool MoveFolder(const Pathname& old_path, const Pathname& new_path) override;
  // Renames, never across file systems and never over an existing target.
  bool MoveFile(const Pathname& old_path, const Pathname& new_path) override;
  // Copies a regular file (content, permission bits, modification time) or
  // a symbolic link as a link.
  bool CopyFile(const Pathname& old_path, const Pathname& new_path) override;
  // What the path leads to is a folder (a link to a folder counts).
  bool IsFolder(const Pathname& pathname) override;
  // The entry itself exists and is not a folder (a symbolic link counts,
  // whatever it points to).
  bool IsFile(const Pathname& pathname) override;
  bool IsAbsent(const Pathname& pathname) override;
  bool IsTemporaryPath(const Pathname& pathname) override;
  bool GetTemporaryFolder(Pathname& path, bool create,
                          const std::string* append) override;
  std::string TempFilename(const Pathname& folder,
                           const std::string& prefix) override;
  bool GetFileSize(const Pathname& path, size_t* size) override;
  bool GetFileTime(const Pathname& path, FileTimeType which,
                   time_t* time) override;
  bool GetAppPathname(Pathname* path) override;
  bool GetAppDataFolder(Pathname* path, bool per_user) override;
  bool GetAppTempFolder(Pathname* path) override;
  bool GetDiskFreeSpace(const Pathname& path, int64_t* free_bytes) override;
  Pathname GetCurrentDirectory() override;
};

}  // namespace vesk_base

#endif  // VESK_BASE_WIN32FILESYSTEM_H_
