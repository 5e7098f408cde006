/*
 * Walks one folder and yields the entries whose names start with a prefix. Iterate drops an
 * earlier search, splits the path into folder and prefix and opens the folder; it and Next then
 * share ReadMatching, which stores the name and facts that the getters return. At the end those
 * keep the last entry, so they describe a current one only after a call that returned true.
 */
#include "vesk/base/directoryiterator.h"

#include "vesk/base/pathname.h"

namespace vesk_base {

DirectoryIterator::DirectoryIterator() : handle_(nullptr) {}

DirectoryIterator::~DirectoryIterator() { Close(); }

void DirectoryIterator::Close() {
  platform::CloseDirectory(handle_);
  handle_ = nullptr;
}

bool DirectoryIterator::Iterate(const Pathname& path) {
  Close();
  directory_ = path.folder();
  prefix_ = path.filename();
  handle_ = platform::OpenDirectory(directory_.empty() ? "." : directory_,
                                    nullptr);
  if (!handle_)
    return false;
  return ReadMatching();
}

bool DirectoryIterator::Next() { return handle_ && ReadMatching(); }

bool DirectoryIterator::ReadMatching() {
  std::string name;
  while (platform::ReadDirectory(handle_, &name)) {
    // An empty prefix matches every name; a name shorter than the prefix never matches.
    if (name.compare(0, prefix_.size(), prefix_) != 0)
      continue;
    name_ = name;
    facts_ = platform::EntryFacts();
    // An entry removed since the listing was read is reported with no facts.
    platform::GetEntryFacts(directory_ + name_, false, &facts_);
    return true;
  }
  return false;
}

bool DirectoryIterator::IsDirectory() const { return facts_.is_folder; }

std::string DirectoryIterator::Name() const { return name_; }

size_t DirectoryIterator::FileSize() const {
  return static_cast<size_t>(facts_.size);
}

time_t DirectoryIterator::FileModifyTime() const { return facts_.modify_time; }

}  // namespace vesk_base
