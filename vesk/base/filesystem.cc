/*
 * Builds whole-tree deletion and copying out of single-entry operations and a directory iterator.
 * DeleteFolderContents and DeleteFolderAndContents call each other to go down a tree, as do
 * CopyFolder and CopyFileOrFolder. A failed entry is remembered while its siblings are still
 * processed, so a false result can mean that part of the work was done.
 */
#include "vesk/base/filesystem.h"

#include "platform/filesystem.h"
#include "vesk/base/directoryiterator.h"
#include "vesk/base/logging.h"
#include "vesk/base/win32.h"
#include "vesk/base/win32filesystem.h"

namespace vesk_base {

namespace {

// The system's name of the entry |path| stands for: absolute, normalised and
// without a trailing delimiter (which would make the system look through a
// symbolic link). Empty when the path cannot be converted.
std::string EntryName(const Pathname& path) {
  std::string name;
  if (!Utf8ToWindowsFilename(path.pathname(), &name))
    return std::string();
  // Stops at one character so that the root "/" survives; "/tmp/a/" becomes "/tmp/a".
  while (name.size() > 1 && name.back() == '/')
    name.pop_back();
  return name;
}

// A path that cannot be converted or examined counts as not being a link.
bool IsSymbolicLink(const Pathname& path) {
  std::string name = EntryName(path);
  platform::EntryFacts facts;
  return !name.empty() && platform::GetEntryFacts(name, false, &facts) == 0 &&
         facts.is_link;
}

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

Filesystem* Filesystem::default_filesystem() {
  // Initialised once, even with several threads calling, and never deleted, so it stays usable
  // while other statics are destroyed at exit.
  static Filesystem* const filesystem = new Win32Filesystem();
  return filesystem;
}

const char* Filesystem::IllegalFilenameChars() { return "\\/:*?\"<>|"; }

DirectoryIterator* Filesystem::IterateDirectory() {
  return new DirectoryIterator();
}

bool Filesystem::DeleteFolderContents(const Pathname& folder) {
  // Listing a link would delete what it points to, outside the tree.
  if (IsSymbolicLink(folder)) {
    LOG(LS_WARNING) << "Not deleting through symbolic link "
                    << folder.pathname();
    return false;
  }
  DirectoryIterator* iterator = IterateDirectory();
  if (!iterator)
    return false;
  bool success = true;
  if (iterator->Iterate(folder)) {
    do {
      std::string name = iterator->Name();
      // Following ".." would climb into the parent and delete that too.
      if (IsDotEntry(name))
        continue;
      if (iterator->IsDirectory()) {
        Pathname sub_folder;
        sub_folder.SetFolder(folder.folder());
        sub_folder.AppendFolder(name);
        // The sub-folder may itself be a link; the called method checks that before listing
        // anything.
        if (!DeleteFolderAndContents(sub_folder))
          success = false;
      } else {
        Pathname file;
        file.SetFolder(folder.folder());
        if (!file.SetFilename(name) || !DeleteFile(file))
          success = false;
      }
    } while (iterator->Next());
  }
  delete iterator;
  return success;
}

bool Filesystem::DeleteFolderAndContents(const Pathname& folder) {
  // A link standing for a folder goes alone; its target is not ours.
  if (IsSymbolicLink(folder))
    return DeleteFile(Pathname(EntryName(folder)));
  // The folder is removed only after its contents have gone; if anything failed to go, removal is
  // not attempted.
  return DeleteFolderContents(folder) && DeleteEmptyFolder(folder);
}

bool Filesystem::CopyFileOrFolder(const Pathname& old_path,
                                  const Pathname& new_path) {
  if (IsFile(old_path))
    return CopyFile(old_path, new_path);
  return CopyFolder(old_path, new_path);
}

bool Filesystem::CopyFolder(const Pathname& old_path,
                            const Pathname& new_path) {
  Pathname old_folder;
  // Treats the whole path as a folder, so that a last part given without a trailing delimiter is
  // not taken for a file name. CopyFileOrFolder passes sub-folders in that form.
  old_folder.SetFolder(old_path.pathname());
  Pathname new_folder;
  new_folder.SetFolder(new_path.pathname());

  // A copy into the folder itself would keep finding its own output.
  std::string old_name = EntryName(old_folder);
  std::string new_name = EntryName(new_folder);
  // The added slash makes the comparison stop at a whole name: from "/a/b", a copy to "/a/b/c" is
  // refused but one to "/a/bc" is not. The root needs its own test, because adding a slash gives
  // "//", which no normalised name starts with.
  if (!old_name.empty() && !new_name.empty() &&
      (new_name == old_name ||
       new_name.compare(0, old_name.size() + 1, old_name + "/") == 0 ||
       old_name == "/")) {
    LOG(LS_WARNING) << "Not copying " << old_folder.pathname()
                    << " into itself: " << new_folder.pathname();
    return false;
  }

  if (!CreateFolder(new_folder))
    return false;
  DirectoryIterator* iterator = IterateDirectory();
  if (!iterator)
    return false;
  bool success = true;
  if (iterator->Iterate(old_folder)) {
    do {
      std::string name = iterator->Name();
      if (IsDotEntry(name))
        continue;
      Pathname source;
      source.SetFolder(old_folder.folder());
      Pathname target;
      target.SetFolder(new_folder.folder());
      // A name that either path rejects fails just this entry, and the loop goes on.
      if (!source.SetFilename(name) || !target.SetFilename(name) ||
          !CopyFileOrFolder(source, target))
        success = false;
    } while (iterator->Next());
  }
  delete iterator;
  return success;
}

bool IsCurrentProcessLowIntegrity() {
  int level = 0;
  // When the level cannot be obtained the answer is false; testing the call first keeps the
  // initial 0 from passing as a low level.
  return GetCurrentProcessIntegrityLevel(&level) &&
         level < kIntegrityLevelMedium;
}

}  // namespace vesk_base
