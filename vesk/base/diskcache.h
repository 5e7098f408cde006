// Resources kept as files in one folder: each resource has a text id and a
// few numbered streams. A resource is locked while it is written so readers
// never see half-written data, and the folder is held under a size limit by
// evicting the least recently modified resources.

#ifndef VESK_BASE_DISKCACHE_H_
#define VESK_BASE_DISKCACHE_H_

#include <cstddef>
#include <ctime>
#include <map>
#include <string>

#include "vesk/base/stream.h"

namespace vesk_base {

class DiskCacheAdapter;

class DiskCache {
 public:
  DiskCache();
  // Streams handed out must be destroyed before the cache.
  virtual ~DiskCache();

  // Sets the folder and the size limit and fills the entry table from the
  // cache files already in the folder. False when the folder cannot be read.
  bool Initialize(const std::string& folder, size_t size);
  // Deletes every cache file and empties the table; refused while any
  // stream is open.
  bool Purge();

  bool LockResource(const std::string& id);
  // Null unless the entry is locked. The caller owns the stream.
  StreamInterface* WriteResource(const std::string& id, size_t index);
  bool UnlockResource(const std::string& id);
  // Null unless the entry is unlocked and |index| was written. The caller
  // owns the stream.
  StreamInterface* ReadResource(const std::string& id, size_t index);

  // The entry exists and at least one stream of it was written.
  bool HasResource(const std::string& id) const;
  bool DeleteResource(const std::string& id);
  // Evicts until the total size is within the limit.
  bool CheckLimit();

  const std::string& folder() const { return folder_; }
  size_t max_cache() const { return max_cache_; }
  size_t total_size() const { return total_size_; }
  size_t total_accessors() const { return total_accessors_; }

 protected:
  enum LockState { LS_UNLOCKED = 0, LS_LOCKED = 1, LS_UNLOCKING = 2 };

  struct Entry {
    LockState lock_state = LS_UNLOCKED;
    size_t accessors = 0;
    size_t size = 0;
    size_t streams = 0;
    time_t last_modified = 0;
  };
  typedef std::map<std::string, Entry> EntryMap;

  // Fills the table from the files of the folder.
  virtual bool InitializeEntries();
  // Deletes every cache file of the folder.
  virtual bool PurgeFiles();
  virtual bool FileExists(const std::string& filename) const;
  virtual bool DeleteFile(const std::string& filename) const;
  // Seconds since 1970 for the entries' modification times.
  virtual time_t Now() const;

  const Entry* GetEntry(const std::string& id) const;
  Entry* GetOrCreateEntry(const std::string& id, bool create);
  // Called by a stream adapter when it is destroyed.
  void ReleaseResource(const std::string& id, size_t index);

  // Full path of stream |index| of |id|.
  std::string IdToFilename(const std::string& id, size_t index) const;
  // The reverse of IdToFilename for a bare file name.
  static bool FilenameToId(const std::string& filename, std::string* id,
                           size_t* index);

  EntryMap& entries() { return map_; }

 private:
  friend class DiskCacheAdapter;

  std::string folder_;
  size_t max_cache_;
  size_t total_size_;
  size_t total_accessors_;
  EntryMap map_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_DISKCACHE_H_
