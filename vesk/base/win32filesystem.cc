#include "vesk/base/win32filesystem.h"

#include <cerrno>

#include "platform/filesystem.h"
#include "vesk/base/filestream.h"
#include "vesk/base/logging.h"
#include "vesk/base/win32.h"

namespace vesk_base {

namespace {

// Folders the product makes belong to the user alone.
constexpr unsigned kFolderMode = 0700;

// The system's name for |path|: absolute and normalised, with a trailing
// delimiter kept only when |keep_delimiter| (a trailing "/" makes the system
// look through a symbolic link). Empty when the path cannot be converted.
std::string SystemName(const Pathname& path, bool keep_delimiter = false) {
  std::string name;
  if (!Utf8ToWindowsFilename(path.pathname(), &name))
    return std::string();
  if (!keep_delimiter) {
    while (name.size() > 1 && name.back() == '/')
      name.pop_back();
  }
  return name;
}

// 0 with the facts, or the errno value of the failure (-1 for a path that
// cannot be converted).
int Facts(const Pathname& path, bool follow_links,
          platform::EntryFacts* facts) {
  std::string name = SystemName(path);
  if (name.empty())
    return -1;
  return platform::GetEntryFacts(name, follow_links, facts);
}

void EnsureTrailingDelimiter(std::string* folder) {
  if (folder->empty() || !Pathname::IsFolderDelimiter(folder->back()))
    folder->push_back(Pathname::DefaultFolderDelimiter());
}

// The long form of a folder from the system: absolute and normalised, with a
// trailing delimiter.
bool LongFolderName(const std::string& folder, std::string* result) {
  if (folder.empty())
    return false;
  if (!IsCurrentProcessLowIntegrity()) {
    if (!Utf8ToWindowsFilename(folder, result))
      return false;
  } else {
    *result = folder;
  }
  EnsureTrailingDelimiter(result);
  return true;
}

}  // namespace

FileStream* Win32Filesystem::OpenFile(const Pathname& filename,
                                      const std::string& mode) {
  FileStream* stream = new FileStream();
  if (!stream->Open(filename.pathname(), mode.c_str(), nullptr)) {
    delete stream;
    return nullptr;
  }
  return stream;
}

bool Win32Filesystem::CreatePrivateFile(const Pathname& filename) {
  std::string name = SystemName(filename, true);
  if (name.empty()) {
    LOG(LS_ERROR) << "CreateFile() failed: bad file name "
                  << filename.pathname();
    return false;
  }
  int fd = -1;
  int error = platform::CreateNewPrivateFile(name, &fd);
  if (error) {
    LOG_ERR_EX(LS_ERROR, error) << "CreateFile() failed";
    return false;
  }
  error = platform::CloseDescriptor(fd);
  if (error)
    LOG_ERR_EX(LS_ERROR, error) << "CloseFile() failed";
  return true;
}

bool Win32Filesystem::DeleteFile(const Pathname& filename) {
  LOG(LS_INFO) << "Deleting file " << filename.pathname();
  if (!IsFile(filename))
    return false;
  return platform::RemoveFile(SystemName(filename)) == 0;
}

bool Win32Filesystem::DeleteEmptyFolder(const Pathname& folder) {
  LOG(LS_INFO) << "Deleting folder " << folder.pathname();
  // SystemName drops the trailing delimiter, and only that: a path whose
  // last character is part of a name keeps it.
  std::string name = SystemName(folder);
  if (name.empty())
    return false;
  return platform::RemoveFolder(name) == 0;
}

bool Win32Filesystem::CreateFolder(const Pathname& pathname) {
  // Only folders can be created.
  if (pathname.folder().empty() || !pathname.filename().empty())
    return false;
  std::string name = SystemName(pathname, true);
  if (name.empty() || name.size() >= platform::MaxPathLength())
    return false;

  platform::EntryFacts facts;
  int error = platform::GetEntryFacts(name, true, &facts);
  if (error == 0)
    return facts.is_folder;
  if (error != ENOENT)
    return false;

  // The normalised name: its parents are real folders, not ".." steps.
  Pathname folder;
  folder.SetFolder(name);
  std::string parent = folder.parent_folder();
  if (!parent.empty()) {
    Pathname parent_path;
    parent_path.SetFolder(parent);
    if (!CreateFolder(parent_path))
      return false;
  }
  error = platform::MakeFolder(name, kFolderMode);
  if (error == EEXIST) {
    // Made by someone else meanwhile.
    return IsFolder(pathname);
  }
  return error == 0;
}

bool Win32Filesystem::MoveFolder(const Pathname& old_path,
                                 const Pathname& new_path) {
  if (!IsFolder(old_path))
    return false;
  LOG(LS_INFO) << "Moving " << old_path.pathname() << " to "
               << new_path.pathname();
  std::string old_name = SystemName(old_path);
  std::string new_name = SystemName(new_path);
  if (old_name.empty() || new_name.empty())
    return false;
  // The system's move never replaces an existing target; a plain rename
  // here would.
  int error = platform::RenameNoReplace(old_name, new_name);
  if (error == 0)
    return true;
  if (error == EXDEV) {
    platform::EntryFacts facts;
    if (platform::GetEntryFacts(old_name, false, &facts) == 0 &&
        facts.is_link) {
      // A link to a folder moves as the link itself: the copy and the
      // deletion would otherwise copy, then delete, the tree it points to.
      return platform::CopyFileNoReplace(old_name, new_name) == 0 &&
             platform::RemoveFile(old_name) == 0;
    }
    Pathname old_folder;
    old_folder.SetFolder(old_path.pathname());
    Pathname new_folder;
    new_folder.SetFolder(new_path.pathname());
    // Nothing is merged into a folder that is already there: the move
    // itself refuses one, and a copy into it would mix two folders' files.
    if (!IsAbsent(new_folder))
      return false;
    return CopyFolder(old_folder, new_folder) &&
           DeleteFolderAndContents(old_folder);
  }
  LOG_ERR_EX(LS_ERROR, error) << "Failed to move file";
  return false;
}

bool Win32Filesystem::MoveFile(const Pathname& old_path,
                               const Pathname& new_path) {
  if (!IsFile(old_path))
    return false;
  LOG(LS_INFO) << "Moving " << old_path.pathname() << " to "
               << new_path.pathname();
  std::string old_name = SystemName(old_path);
  std::string new_name = SystemName(new_path);
  if (old_name.empty() || new_name.empty())
    return false;
  return platform::RenameNoReplace(old_name, new_name) == 0;
}

bool Win32Filesystem::CopyFile(const Pathname& old_path,
                               const Pathname& new_path) {
  std::string old_name = SystemName(old_path);
  std::string new_name = SystemName(new_path);
  if (old_name.empty() || new_name.empty())
    return false;
  return platform::CopyFileNoReplace(old_name, new_name) == 0;
}

bool Win32Filesystem::IsFolder(const Pathname& pathname) {
  platform::EntryFacts facts;
  return Facts(pathname, true, &facts) == 0 && facts.is_folder;
}

bool Win32Filesystem::IsFile(const Pathname& pathname) {
  platform::EntryFacts facts;
  return Facts(pathname, false, &facts) == 0 && !facts.is_folder;
}

bool Win32Filesystem::IsAbsent(const Pathname& pathname) {
  platform::EntryFacts facts;
  // A parent that is a file (ENOTDIR) is another failure, not absence.
  return Facts(pathname, false, &facts) == ENOENT;
}

bool Win32Filesystem::IsTemporaryPath(const Pathname& pathname) {
  Pathname temporary;
  if (!GetTemporaryFolder(temporary, false, nullptr))
    return false;
  // File names are case-sensitive here, so is the comparison.
  std::string folder = temporary.pathname();
  return pathname.pathname().compare(0, folder.size(), folder) == 0;
}

bool Win32Filesystem::GetTemporaryFolder(Pathname& path, bool create,
                                         const std::string* append) {
  std::string folder;
  if (!LongFolderName(platform::TemporaryFolder(), &folder))
    return false;
  if (folder.size() >= platform::MaxPathLength())
    return false;
  path.clear();
  path.SetFolder(folder);
  if (append)
    path.AppendFolder(*append);
  return !create || CreateFolder(path);
}

std::string Win32Filesystem::TempFilename(const Pathname& folder,
                                          const std::string& prefix) {
  std::string name = SystemName(folder, true);
  if (name.empty())
    return std::string();
  EnsureTrailingDelimiter(&name);
  std::string path;
  if (platform::MakeTemporaryFile(name, prefix, &path) != 0)
    return std::string();
  return path;
}

bool Win32Filesystem::GetFileSize(const Pathname& path, size_t* size) {
  platform::EntryFacts facts;
  if (Facts(path, true, &facts) != 0)
    return false;
  if (size)
    *size = static_cast<size_t>(facts.size);
  return true;
}

bool Win32Filesystem::GetFileTime(const Pathname& path, FileTimeType which,
                                  time_t* time) {
  if (!time)
    return false;
  if (which == FTT_CREATED) {
    std::string name = SystemName(path);
    return !name.empty() && platform::GetCreationTime(name, time) == 0;
  }
  if (which != FTT_MODIFIED && which != FTT_ACCESSED)
    return false;
  platform::EntryFacts facts;
  if (Facts(path, true, &facts) != 0)
    return false;
  *time = which == FTT_MODIFIED ? facts.modify_time : facts.access_time;
  return true;
}

bool Win32Filesystem::GetAppPathname(Pathname* path) {
  std::string executable;
  if (!path || platform::ExecutablePath(&executable) != 0)
    return false;
  path->SetPathname(executable);
  return true;
}

bool Win32Filesystem::GetAppDataFolder(Pathname* path, bool per_user) {
  if (!path)
    return false;
  std::string root = per_user ? platform::UserDataRoot()
                              : platform::MachineDataRoot();
  std::string folder;
  if (!LongFolderName(root, &folder))
    return false;
  // The root itself is made (for the user alone) when missing.
  Pathname root_folder;
  root_folder.SetFolder(folder);
  if (!CreateFolder(root_folder))
    return false;
  folder += organization_name();
  EnsureTrailingDelimiter(&folder);
  folder += application_name();
  EnsureTrailingDelimiter(&folder);
  if (folder.size() >= platform::MaxPathLength())
    return false;
  path->clear();
  path->SetFolder(folder);
  return CreateFolder(*path);
}

bool Win32Filesystem::GetAppTempFolder(Pathname* path) {
  Pathname executable;
  if (!path || !GetAppPathname(&executable))
    return false;
  std::string name = executable.filename();
  return GetTemporaryFolder(*path, true, &name);
}

bool Win32Filesystem::GetDiskFreeSpace(const Pathname& path,
                                       int64_t* free_bytes) {
  if (!free_bytes)
    return false;
  std::string name = SystemName(path);
  if (name.empty())
    return false;
  uint64_t bytes = 0;
  bool removable_or_remote = false;
  if (platform::VolumeFreeSpace(name, &bytes, &removable_or_remote) != 0) {
    LOG(LS_VERBOSE) << " GetDiskFreeSpaceEx returns error ";
    return false;
  }
  if (removable_or_remote) {
    LOG(LS_VERBOSE) << " remove or unknown drive " << name;
    return false;
  }
  *free_bytes = static_cast<int64_t>(bytes);
  return true;
}

Pathname Win32Filesystem::GetCurrentDirectory() {
  Pathname current;
  std::string folder;
  int error = platform::CurrentFolder(&folder);
  if (error) {
    LOG_ERR_EX(LS_ERROR, error) << "::GetCurrentDirectory() failed";
    return current;
  }
  current.SetFolder(folder);
  return current;
}

}  // namespace vesk_base
