/*
 * Maps ids to files in one folder and keeps a table of entries whose sizes and open-stream counts
 * add up to the cache totals. A write goes through LockResource, WriteResource and UnlockResource;
 * destroying the stream calls ReleaseResource, which counts the written bytes and, if the unlock
 * came first, completes it on the last close. Readers are admitted only to unlocked entries.
 * Locking and completed unlocking run CheckLimit, which evicts through DeleteResource, so an Entry
 * pointer must not be used after it without a new lookup.
 */
#include "vesk/base/diskcache.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "vesk/base/directoryiterator.h"
#include "vesk/base/filestream.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"
#include "vesk/base/stringencode.h"

namespace vesk_base {

namespace {

// Characters that may not stand in a file name of any system we run on; the
// escape character itself is escaped too so names read back unambiguously.
const char kIllegalChars[] = "\\/:*?\"<>|";
const char kEscape = '%';

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A stream not yet written has no file and so counts as zero bytes.
size_t FileSizeOrZero(const std::string& filename) {
  size_t size = 0;
  if (!FileStream::GetSize(filename, &size)) return 0;
  return size;
}

}  // namespace

// Wraps an opened cache file; destroying it closes the file and tells the
// cache the stream is done.
class DiskCacheAdapter : public StreamAdapterInterface {
 public:
  DiskCacheAdapter(DiskCache* cache, const std::string& id, size_t index,
                   StreamInterface* stream)
      : StreamAdapterInterface(stream), cache_(cache), id_(id),
        index_(index) {}
  ~DiskCacheAdapter() override {
    // Close first, so the size counted on release is what reached the disk.
    Close();
    cache_->ReleaseResource(id_, index_);
  }

 private:
  DiskCache* cache_;
  std::string id_;
  size_t index_;
};

DiskCache::DiskCache() : max_cache_(0), total_size_(0), total_accessors_(0) {}

DiskCache::~DiskCache() {
  // An adapter calls back into the cache from its destructor, so one that outlived the cache would
  // use a dead pointer.
  ASSERT(total_accessors_ == 0);
}

bool DiskCache::Initialize(const std::string& folder, size_t size) {
  // A set folder_ marks the cache as initialized and a second call is refused. Failure clears it
  // again, so the call can be retried. The limit is not enforced here: a folder already over it is
  // trimmed by a later lock or unlock.
  if (!folder_.empty() || folder.empty()) return false;
  folder_ = folder;
  max_cache_ = size;
  if (!InitializeEntries()) {
    folder_.clear();
    return false;
  }
  return true;
}

bool DiskCache::Purge() {
  // Only open streams block a purge. An entry that is locked but has none is dropped too, and its
  // UnlockResource then returns false. The table is emptied even when a file could not be deleted.
  if (total_accessors_ > 0) return false;
  bool ok = PurgeFiles();
  map_.clear();
  total_size_ = 0;
  return ok;
}

bool DiskCache::InitializeEntries() {
  std::unique_ptr<DirectoryIterator> it(
      Filesystem::default_filesystem()->IterateDirectory());
  const Pathname folder(folder_, "");
  // Iterate returns false both for a folder it can't open and for one without a match, so this
  // check is what tells a missing folder from an empty one.
  if (!Filesystem::default_filesystem()->IsFolder(folder)) return false;
  if (!it->Iterate(folder)) return true;  // nothing in it
  do {
    if (it->IsDirectory()) continue;
    std::string id;
    size_t index;
    if (!FilenameToId(it->Name(), &id, &index)) continue;
    // The streams of one id are separate files that add up in one entry: files .0 and .1 of 4 and
    // 5 bytes give size 9 and streams 2.
    Entry* entry = GetOrCreateEntry(id, true);
    entry->size += it->FileSize();
    total_size_ += it->FileSize();
    if (index + 1 > entry->streams) entry->streams = index + 1;
    const time_t modified = it->FileModifyTime();
    if (modified > entry->last_modified) entry->last_modified = modified;
  } while (it->Next());
  return true;
}

bool DiskCache::PurgeFiles() {
  std::unique_ptr<DirectoryIterator> it(
      Filesystem::default_filesystem()->IterateDirectory());
  const Pathname folder(folder_, "");
  if (!Filesystem::default_filesystem()->IsFolder(folder)) return false;
  bool ok = true;
  if (!it->Iterate(folder)) return true;
  // Names are gathered first and deleted after the listing ends, so the folder doesn't change
  // while it is being read.
  std::vector<std::string> doomed;
  do {
    if (it->IsDirectory()) continue;
    std::string id;
    size_t index;
    // Only our own files: the folder may be shared with something else.
    if (!FilenameToId(it->Name(), &id, &index)) continue;
    doomed.push_back(Pathname(folder_, it->Name()).pathname());
  } while (it->Next());
  for (const std::string& file : doomed) {
    if (!DeleteFile(file)) {
      LOG_F(LS_WARNING) << "Couldn't remove cache file: " << file;
      ok = false;
    }
  }
  return ok;
}

bool DiskCache::FileExists(const std::string& filename) const {
  return Filesystem::default_filesystem()->IsFile(Pathname(filename));
}

bool DiskCache::DeleteFile(const std::string& filename) const {
  return Filesystem::default_filesystem()->DeleteFile(Pathname(filename));
}

time_t DiskCache::Now() const { return time(nullptr); }

bool DiskCache::LockResource(const std::string& id) {
  Entry* entry = GetOrCreateEntry(id, true);
  if (entry->lock_state == LS_LOCKED) return false;
  // Open readers keep a writer out. An entry in LS_UNLOCKING passes both checks, and locking it
  // again cancels the pending unlock: closing its last writer then leaves it locked.
  if (entry->lock_state == LS_UNLOCKED && entry->accessors > 0) return false;
  if (total_size_ > max_cache_) {
    const bool fits = CheckLimit();
    // Eviction may have taken this (empty, unlocked) entry itself: look it
    // up again rather than touch a removed one. It stays created either way.
    entry = GetOrCreateEntry(id, true);
    if (!fits) {
      LOG_F(LS_WARNING) << "Cache overfull";
      return false;
    }
  }
  entry->lock_state = LS_LOCKED;
  return true;
}

StreamInterface* DiskCache::WriteResource(const std::string& id,
                                          size_t index) {
  Entry* entry = GetOrCreateEntry(id, false);
  if (!entry || entry->lock_state != LS_LOCKED) return nullptr;

  const std::string filename = IdToFilename(id, index);
  // Must be measured before the open, because "wb" truncates the file.
  size_t previous = FileSizeOrZero(filename);
  // Sizes are unsigned. If the file on disk is larger than what the entry has counted, for
  // instance while another writer has it open, subtracting the full size would wrap around.
  if (previous > entry->size) previous = entry->size;

  std::unique_ptr<FileStream> file(new FileStream);
  if (!file->Open(filename, "wb", nullptr)) {
    LOG_F(LS_ERROR) << "Couldn't create cache file";
    return nullptr;
  }

  // streams is one more than the highest index opened for writing, so lower indexes may have no
  // file. Counters change only after the open succeeded, which leaves a failed call without effect
  // on them.
  if (index + 1 > entry->streams) entry->streams = index + 1;
  // The old bytes leave the totals now and the new ones are added on release. With streams of 100
  // and 30 bytes, rewriting the first with 40 goes 130, 30, 70.
  entry->size -= previous;
  total_size_ -= previous;
  entry->accessors += 1;
  total_accessors_ += 1;
  return new DiskCacheAdapter(this, id, index, file.release());
}

bool DiskCache::UnlockResource(const std::string& id) {
  Entry* entry = GetOrCreateEntry(id, false);
  if (!entry || entry->lock_state != LS_LOCKED) return false;
  if (entry->accessors > 0) {
    // Writers are still open, so ReleaseResource finishes the unlock when the last one closes.
    entry->lock_state = LS_UNLOCKING;
  } else {
    entry->lock_state = LS_UNLOCKED;
    entry->last_modified = Now();
    // The entry just unlocked may itself be evicted here, so it isn't touched afterwards. The
    // result is ignored: the unlock has succeeded even if the cache stays over its limit.
    CheckLimit();
  }
  return true;
}

StreamInterface* DiskCache::ReadResource(const std::string& id,
                                         size_t index) {
  Entry* entry = GetOrCreateEntry(id, false);
  if (!entry || entry->lock_state != LS_UNLOCKED || index >= entry->streams)
    return nullptr;

  std::unique_ptr<FileStream> file(new FileStream);
  // An index below streams may still have no file when indexes were skipped; the open then fails
  // and no accessor is counted.
  if (!file->Open(IdToFilename(id, index), "rb", nullptr)) return nullptr;

  entry->accessors += 1;
  total_accessors_ += 1;
  return new DiskCacheAdapter(this, id, index, file.release());
}

bool DiskCache::HasResource(const std::string& id) const {
  const Entry* entry = GetEntry(id);
  return entry && entry->streams > 0;
}

bool DiskCache::DeleteResource(const std::string& id) {
  Entry* entry = GetOrCreateEntry(id, false);
  if (!entry) return true;
  // Deleting under an open stream would leave its later release without an entry.
  if (entry->lock_state != LS_UNLOCKED || entry->accessors > 0) return false;

  bool success = true;
  for (size_t index = 0; index < entry->streams; ++index) {
    const std::string filename = IdToFilename(id, index);
    if (!FileExists(filename)) continue;
    if (!DeleteFile(filename)) {
      LOG_F(LS_ERROR) << "Couldn't remove cache file: " << filename;
      success = false;
    }
  }
  // The entry goes even when a file stayed: its size is no longer counted.
  total_size_ -= entry->size;
  map_.erase(id);
  return success;
}

bool DiskCache::CheckLimit() {
  // Each pass removes one entry or returns, so the loop ends. Entries of size zero can be picked
  // as well; they free nothing and the next pass goes on.
  while (total_size_ > max_cache_) {
    EntryMap::iterator oldest = map_.end();
    for (EntryMap::iterator it = map_.begin(); it != map_.end(); ++it) {
      if (it->second.lock_state != LS_UNLOCKED || it->second.accessors > 0)
        continue;
      // Strictly older only: on equal times the first in id order stays.
      if (oldest == map_.end() ||
          it->second.last_modified < oldest->second.last_modified) {
        oldest = it;
      }
    }
    if (oldest == map_.end()) {
      LOG_F(LS_WARNING) << "All resources are locked!";
      return false;
    }
    // Copy: DeleteResource erases the entry the iterator points to.
    const std::string id = oldest->first;
    // On failure the entry and its size are already gone from the table, but eviction stops and
    // reports false even if the total now fits. Earlier evictions stay done.
    if (!DeleteResource(id)) {
      LOG_F(LS_ERROR) << "Couldn't delete from cache!";
      return false;
    }
  }
  return true;
}

const DiskCache::Entry* DiskCache::GetEntry(const std::string& id) const {
  EntryMap::const_iterator it = map_.find(id);
  return it == map_.end() ? nullptr : &it->second;
}

DiskCache::Entry* DiskCache::GetOrCreateEntry(const std::string& id,
                                              bool create) {
  EntryMap::iterator it = map_.find(id);
  if (it != map_.end()) return &it->second;
  if (!create) return nullptr;
  // Map nodes don't move, so the returned pointer survives changes to other entries and ends only
  // when its own is erased.
  Entry& entry = map_[id];
  // Left at zero, a new entry would look older than the others and be evicted first.
  entry.last_modified = Now();
  return &entry;
}

void DiskCache::ReleaseResource(const std::string& id, size_t index) {
  Entry* entry = GetOrCreateEntry(id, false);
  if (!entry) {
    LOG_F(LS_WARNING) << "Missing cache entry";
    return;
  }
  entry->accessors -= 1;
  total_accessors_ -= 1;
  // The state tells writers from readers: a lock is refused while readers are open, and an entry
  // doesn't reach LS_UNLOCKED while a writer is. Only writers changed the file, so only they add
  // its size.
  if (entry->lock_state != LS_UNLOCKED) {
    const size_t size = FileSizeOrZero(IdToFilename(id, index));
    entry->size += size;
    total_size_ += size;
  }
  // Last writer gone after UnlockResource was called: the postponed unlock happens now, with this
  // moment as the modification time.
  if (entry->lock_state == LS_UNLOCKING && entry->accessors == 0) {
    entry->lock_state = LS_UNLOCKED;
    entry->last_modified = Now();
    CheckLimit();
  }
}

std::string DiskCache::IdToFilename(const std::string& id,
                                    size_t index) const {
  // Each byte can grow to three.
  std::vector<char> buffer(id.size() * 3 + 1);
  // For example, id "a/b" with index 1 becomes "a%2fb.1".
  const size_t len = escape(buffer.data(), buffer.size(), id.data(),
                            id.size(), kIllegalChars, kEscape);
  std::string name(buffer.data(), len);
  char extension[32];
  snprintf(extension, sizeof(extension), ".%zu", index);
  name += extension;
  return Pathname(folder_, name).pathname();
}

// Accepts a name that ends in a dot and digits and whose escapes are well formed; the outputs are
// set only on success. The last dot separates the index, so "a.b.2" gives id "a.b" and index 2.
bool DiskCache::FilenameToId(const std::string& filename, std::string* id,
                             size_t* index) {
  const size_t dot = filename.rfind('.');
  if (dot == std::string::npos || dot + 1 >= filename.size()) return false;
  size_t value = 0;
  for (size_t i = dot + 1; i < filename.size(); ++i) {
    const char c = filename[i];
    if (c < '0' || c > '9') return false;
    // Checked before multiplying, so value * 10 + 9 still fits in size_t.
    if (value > (static_cast<size_t>(-1) - 9) / 10) return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  std::string decoded;
  for (size_t i = 0; i < dot; ++i) {
    const char c = filename[i];
    if (c != kEscape) {
      decoded += c;
      continue;
    }
    // Both hex digits must stand before the dot: "%2f.0" passes, "%2.0" is refused.
    if (i + 2 >= dot) return false;
    const int high = HexValue(filename[i + 1]);
    const int low = HexValue(filename[i + 2]);
    if (high < 0 || low < 0) return false;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  *id = decoded;
  *index = value;
  return true;
}

}  // namespace vesk_base
