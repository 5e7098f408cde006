#ifndef VESK_BASE_DIRECTORYITERATOR_H_
#define VESK_BASE_DIRECTORYITERATOR_H_

#include <cstddef>
#include <ctime>
#include <string>

#include "platform/filesystem.h"

namespace vesk_base {

class Pathname;

// Lists the entries of a folder. An entry is described as it is itself: a
// symbolic link is never reported as a directory, so that the recursive
// deletion and copy never walk out of the tree they were given.
class DirectoryIterator {
 public:
  DirectoryIterator();
  virtual ~DirectoryIterator();  // closes an open search

  // Starts a listing of |path|'s folder, matching the entries whose names
  // begin with |path|'s file name (all of them when it has none). Closes a
  // search still open. True when a first entry was found.
  virtual bool Iterate(const Pathname& path);
  // Moves to the next matching entry; false at the end.
  virtual bool Next();

  // The current entry. "." and ".." are reported like any other.
  virtual bool IsDirectory() const;
  virtual std::string Name() const;
  virtual size_t FileSize() const;
  // Last modification, in seconds since 1970.
  virtual time_t FileModifyTime() const;

 private:
  void Close();
  // Reads entries until one matches; false at the end of the listing.
  bool ReadMatching();

  std::string directory_;
  std::string prefix_;
  std::string name_;
  platform::EntryFacts facts_;
  platform::DirectoryHandle* handle_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_DIRECTORYITERATOR_H_
