#ifndef VESK_BASE_FILESYSTEM_H_
#define VESK_BASE_FILESYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "vesk/base/pathname.h"

namespace vesk_base {

class DirectoryIterator;
class FileStream;

// Which of a file's times GetFileTime reads.
enum FileTimeType { FTT_CREATED = 0, FTT_MODIFIED = 1, FTT_ACCESSED = 2 };

// The file system as the rest of the system sees it. One process-wide object
// implements it (default_filesystem()). Operations keep no state between
// calls and may be used from any thread.
//
// Trees are never walked through symbolic links: a link inside a folder that
// is deleted or copied is deleted or copied as a link.
class Filesystem {
 public:
  virtual ~Filesystem() {}

  // The process-wide object, created on first use and never destroyed.
  static Filesystem* default_filesystem();

  // The characters a file name must not hold on any system the product's
  // files may travel to (backslash, "/", ":", "*", "?", '"', "<", ">", "|").
  static const char* IllegalFilenameChars();

  // A new iterator; the caller deletes it.
  virtual DirectoryIterator* IterateDirectory();

  // A new stream opened with the C runtime's |mode| text; null on failure.
  virtual FileStream* OpenFile(const Pathname& filename,
                               const std::string& mode) = 0;
  // Creates a new, empty file that only the current user can access; false
  // when something already exists there (it is left untouched).
  virtual bool CreatePrivateFile(const Pathname& filename) = 0;

  virtual bool DeleteFile(const Pathname& filename) = 0;
  virtual bool DeleteEmptyFolder(const Pathname& folder) = 0;
  // Deletes everything inside |folder|, going on past failures. True when
  // nothing failed (also when the folder could not be listed).
  virtual bool DeleteFolderContents(const Pathname& folder);
  // DeleteFolderContents, then DeleteEmptyFolder when that succeeded.
  virtual bool DeleteFolderAndContents(const Pathname& folder);

  // Creates the folder of |pathname| and any missing parents; false for a
  // path with a file name part.
  virtual bool CreateFolder(const Pathname& pathname) = 0;

  virtual bool MoveFolder(const Pathname& old_path,
                          const Pathname& new_path) = 0;
  virtual bool MoveFile(const Pathname& old_path,
                        const Pathname& new_path) = 0;
  // False when |new_path| exists.
  virtual bool CopyFile(const Pathname& old_path,
                        const Pathname& new_path) = 0;

  virtual bool IsFolder(const Pathname& pathname) = 0;
  virtual bool IsFile(const Pathname& pathname) = 0;
  // True only when nothing is there (a missing parent folder included); any
  // other failure to look is not absence.
  virtual bool IsAbsent(const Pathname& pathname) = 0;
  virtual bool IsTemporaryPath(const Pathname& pathname) = 0;

  // The system's temporary folder, with |append| (may be null) as a
  // sub-folder; created when |create| is set.
  virtual bool GetTemporaryFolder(Pathname& path, bool create,
                                  const std::string* append) = 0;
  // A new, empty file with a unique name starting with |prefix| in |folder|;
  // its full path, or empty text on failure.
  virtual std::string TempFilename(const Pathname& folder,
                                   const std::string& prefix) = 0;

  virtual bool GetFileSize(const Pathname& path, size_t* size) = 0;
  virtual bool GetFileTime(const Pathname& path, FileTimeType which,
                           time_t* time) = 0;

  // The full path of the running executable.
  virtual bool GetAppPathname(Pathname* path) = 0;
  // The product's application-data folder (organisation, then application,
  // under the per-user or the all-users root), created when missing.
  virtual bool GetAppDataFolder(Pathname* path, bool per_user) = 0;
  // The temporary folder with a sub-folder named after the executable,
  // created when missing.
  virtual bool GetAppTempFolder(Pathname* path) = 0;
  virtual bool GetDiskFreeSpace(const Pathname& path, int64_t* free_bytes) = 0;
  virtual Pathname GetCurrentDirectory() = 0;

  // CopyFile when |old_path| is a file, else CopyFolder.
  bool CopyFileOrFolder(const Pathname& old_path, const Pathname& new_path);
  // Copies the folder |old_path| and everything in it to the folder
  // |new_path|, going on past failures; true when nothing failed.
  bool CopyFolder(const Pathname& old_path, const Pathname& new_path);

  void SetOrganizationName(const std::string& organization) {
    organization_name_ = organization;
  }
  const std::string& organization_name() const { return organization_name_; }
  void SetApplicationName(const std::string& application) {
    application_name_ = application;
  }
  const std::string& application_name() const { return application_name_; }

 private:
  std::string organization_name_;
  std::string application_name_;
};

// True when the process's integrity level can be read and is below medium.
bool IsCurrentProcessLowIntegrity();

}  // namespace vesk_base

#endif  // VESK_BASE_FILESYSTEM_H_
