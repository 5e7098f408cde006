/*
 * Exercises the cache on real files in a temporary folder, with TestCache replacing the clock and
 * making chosen files refuse deletion so that eviction order and failures are predictable. Most
 * content goes in through Put and comes back through Get; tests about locking hold streams open
 * themselves, because the moment a stream is destroyed decides when sizes are counted and unlocks
 * complete.
 */
#include "vesk/base/diskcache.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

using testing_util::LogCapture;

// A cache whose clock and file deletion the test controls.
class TestCache : public DiskCache {
 public:
  time_t now = 1000;
  // Holds full paths as FileOf returns them, since that is what DeleteFile receives.
  std::set<std::string> undeletable;  // file names that refuse to go

  // Also true while an unlock waits for its last writer.
  bool Locked(const std::string& id) {
    const Entry* e = GetEntry(id);
    return e && e->lock_state != LS_UNLOCKED;
  }
  bool Exists(const std::string& id) { return GetEntry(id) != nullptr; }
  size_t EntrySize(const std::string& id) {
    const Entry* e = GetEntry(id);
    return e ? e->size : 0;
  }
  std::string FileOf(const std::string& id, size_t index) {
    return IdToFilename(id, index);
  }

 protected:
  time_t Now() const override { return now; }
  bool DeleteFile(const std::string& filename) const override {
    if (undeletable.count(filename)) return false;
    return DiskCache::DeleteFile(filename);
  }
};

class DiskCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vesk-diskcache-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    folder_ = std::string(tmpl) + "/";
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the files have to go first.
    if (DIR* d = opendir(folder_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") unlink((folder_ + name).c_str());
      }
      closedir(d);
    }
    rmdir(folder_.c_str());
  }

  // Locks, writes |content| to stream |index| and unlocks.
  void Put(DiskCache* cache, const std::string& id, size_t index,
           const std::string& content) {
    // A failing ASSERT leaves only this helper; the test that called it runs on.
    ASSERT_TRUE(cache->LockResource(id));
    {
      // The inner block destroys the stream before the unlock, so the unlock completes at once and
      // the clock value of that moment becomes the entry's time.
      std::unique_ptr<StreamInterface> s(cache->WriteResource(id, index));
      ASSERT_TRUE(s);
      ASSERT_EQ(SR_SUCCESS,
                s->WriteAll(content.data(), content.size(), nullptr, nullptr));
    }
    ASSERT_TRUE(cache->UnlockResource(id));
  }

  std::string Get(DiskCache* cache, const std::string& id, size_t index) {
    std::unique_ptr<StreamInterface> s(cache->ReadResource(id, index));
    // Keeps a refused read apart from a stream that is empty.
    if (!s) return "<none>";
    std::string out;
    char buf[256];
    size_t n;
    while (s->Read(buf, sizeof(buf), &n, nullptr) == SR_SUCCESS)
      out.append(buf, n);
    return out;
  }

  std::string folder_;
};

TEST_F(DiskCacheTest, ReadableOnlyAfterUnlockAndLastWriterReleased) {
  TestCache cache;
  ASSERT_TRUE(cache.Initialize(folder_, 1000));

  ASSERT_TRUE(cache.LockResource("a"));
  EXPECT_FALSE(cache.LockResource("a"));  // already locked
  EXPECT_FALSE(cache.HasResource("a"));   // locked, nothing written
  EXPECT_EQ(nullptr, cache.WriteResource("missing", 0));

  std::unique_ptr<StreamInterface> w(cache.WriteResource("a", 0));
  ASSERT_TRUE(w);
  ASSERT_EQ(SR_SUCCESS, w->WriteAll("hello", 5, nullptr, nullptr));
  EXPECT_EQ(nullptr, cache.ReadResource("a", 0));  // still locked

  // One writer is open, so this succeeds but only moves the entry to LS_UNLOCKING.
  ASSERT_TRUE(cache.UnlockResource("a"));
  EXPECT_FALSE(cache.UnlockResource("a"));         // now unlocking
  EXPECT_EQ(nullptr, cache.ReadResource("a", 0));  // writer still open
  // "hello" has been written, yet its five bytes are counted only when the writer is released.
  EXPECT_EQ(0u, cache.total_size());

  w.reset();
  EXPECT_TRUE(cache.HasResource("a"));
  EXPECT_EQ("hello", Get(&cache, "a", 0));
  EXPECT_EQ(5u, cache.total_size());
  EXPECT_EQ(nullptr, cache.ReadResource("a", 1));  // index never written

  // Open readers keep a writer out.
  std::unique_ptr<StreamInterface> r(cache.ReadResource("a", 0));
  ASSERT_TRUE(r);
  EXPECT_FALSE(cache.LockResource("a"));
  EXPECT_FALSE(cache.DeleteResource("a"));
  // The reader's release lowers the count without adding the size again; the delete below needs
  // that count at zero.
  r.reset();
  EXPECT_EQ(0u, cache.total_accessors());
  EXPECT_TRUE(cache.DeleteResource("a"));
  EXPECT_TRUE(cache.DeleteResource("a"));  // missing counts as deleted
  EXPECT_FALSE(cache.HasResource("a"));
}

TEST_F(DiskCacheTest, LockedButNeverWrittenHasNoResource) {
  TestCache cache;
  ASSERT_TRUE(cache.Initialize(folder_, 1000));
  ASSERT_TRUE(cache.LockResource("empty"));
  // The entry remains with no streams, which is why it exists without being a resource.
  ASSERT_TRUE(cache.UnlockResource("empty"));
  EXPECT_TRUE(cache.Exists("empty"));
  EXPECT_FALSE(cache.HasResource("empty"));
}

TEST_F(DiskCacheTest, RewritingAStreamReplacesItsSize) {
  TestCache cache;
  ASSERT_TRUE(cache.Initialize(folder_, 1000));
  Put(&cache, "x", 0, std::string(100, 'a'));
  Put(&cache, "x", 1, std::string(30, 'b'));
  EXPECT_EQ(130u, cache.total_size());
  // Opening stream 0 takes its old 100 bytes off the 130, and closing it adds 40.
  Put(&cache, "x", 0, std::string(40, 'c'));
  EXPECT_EQ(70u, cache.EntrySize("x"));
  EXPECT_EQ(70u, cache.total_size());
  EXPECT_EQ(std::string(40, 'c'), Get(&cache, "x", 0));
}

TEST_F(DiskCacheTest, IdsAreEscapedIntoFileNamesAndReadBack) {
  // Contains the escape character itself: "%20" must be stored as "%2520", or reading the name
  // back would turn it into a space.
  const std::string id = "GET_http://h/p?a=1&b=%20|*\"<>\\";
  {
    TestCache cache;
    ASSERT_TRUE(cache.Initialize(folder_, 1000));
    Put(&cache, id, 0, "head");
    Put(&cache, id, 1, "body!");
    const std::string file = cache.FileOf(id, 1);
    EXPECT_EQ(folder_ + "GET_http%3a%2f%2fh%2fp%3fa=1&b=%2520%7c%2a%22%3c%3e%5c.1",
              file);
    EXPECT_EQ(0, access(file.c_str(), F_OK));
  }
  // A new cache over the same folder finds the entry again.
  TestCache again;
  ASSERT_TRUE(again.Initialize(folder_, 1000));
  EXPECT_TRUE(again.HasResource(id));
  // Four bytes of "head" and five of "body!", taken from the file sizes alone.
  EXPECT_EQ(9u, again.total_size());
  EXPECT_EQ("body!", Get(&again, id, 1));

  // Purging removes the cache files but leaves foreign ones alone.
  const std::string foreign = folder_ + "notes";
  { std::ofstream(foreign) << "keep"; }
  // "notes" has no dot followed by digits, so it isn't recognized as a cache file.
  EXPECT_TRUE(again.Purge());
  EXPECT_FALSE(again.HasResource(id));
  EXPECT_EQ(0u, again.total_size());
  EXPECT_NE(0, access(again.FileOf(id, 0).c_str(), F_OK));
  EXPECT_EQ(0, access(foreign.c_str(), F_OK));
  // The folder doesn't exist, which is an error, unlike an empty one.
  EXPECT_FALSE(TestCache().Initialize(folder_ + "absent/", 10));
}

TEST_F(DiskCacheTest, EvictsLeastRecentlyUnlockedButNeverAnOpenOne) {
  TestCache cache;
  ASSERT_TRUE(cache.Initialize(folder_, 250));
  cache.now = 100;
  Put(&cache, "old", 0, std::string(100, 'o'));
  cache.now = 200;
  Put(&cache, "mid", 0, std::string(100, 'm'));
  cache.now = 300;
  // The total reaches 300 against a limit of 250; dropping one entry brings it to 200 and eviction
  // stops.
  Put(&cache, "new", 0, std::string(100, 'n'));
  // Over the limit once "new" was counted: the oldest went.
  EXPECT_FALSE(cache.HasResource("old"));
  EXPECT_TRUE(cache.HasResource("mid"));
  EXPECT_EQ(200u, cache.total_size());

  // "mid" is the oldest now but is being read: "new" goes instead.
  std::unique_ptr<StreamInterface> reading(cache.ReadResource("mid", 0));
  ASSERT_TRUE(reading);
  cache.now = 400;
  // Again 300 bytes. The open reader excludes "mid", which leaves "new" from time 300 and "newest"
  // from time 400.
  Put(&cache, "newest", 0, std::string(100, 'x'));
  EXPECT_TRUE(cache.HasResource("mid"));
  EXPECT_FALSE(cache.HasResource("new"));
  EXPECT_TRUE(cache.HasResource("newest"));
  EXPECT_EQ(200u, cache.total_size());
}

TEST_F(DiskCacheTest, EqualTimesEvictTheFirstIdFirst) {
  TestCache cache;
  ASSERT_TRUE(cache.Initialize(folder_, 150));
  Put(&cache, "b", 0, std::string(100, 'b'));
  // The clock stands still, so both entries have time 1000 and "a" comes first in the map. It is
  // evicted although it was written last, and the remaining 100 bytes fit.
  Put(&cache, "a", 0, std::string(100, 'a'));
  EXPECT_FALSE(cache.HasResource("a"));
  EXPECT_TRUE(cache.HasResource("b"));
}

TEST_F(DiskCacheTest, OverfullWhenEverythingIsLocked) {
  TestCache cache;
  ASSERT_TRUE(cache.Initialize(folder_, 50));
  ASSERT_TRUE(cache.LockResource("big"));
  {
    std::unique_ptr<StreamInterface> w(cache.WriteResource("big", 0));
    ASSERT_TRUE(w);
    // A write isn't held to the limit: 100 bytes go into a cache of 50 without an error.
    ASSERT_EQ(SR_SUCCESS,
              w->WriteAll(std::string(100, 'z').data(), 100, nullptr, nullptr));
  }
  EXPECT_EQ(100u, cache.total_size());  // counted, still locked

  LogCapture log(LS_WARNING);
  // The new "other" entry is unlocked and empty, so CheckLimit evicts it first. The total is still
  // 100, only the locked "big" is left, and the call fails after creating "other" again.
  EXPECT_FALSE(cache.LockResource("other"));
  const size_t locked = log.text().find(
      "vesk_base::DiskCache::CheckLimit: All resources are locked!");
  const size_t overfull =
      log.text().find("vesk_base::DiskCache::LockResource: Cache overfull");
  ASSERT_NE(std::string::npos, locked) << log.text();
  ASSERT_NE(std::string::npos, overfull) << log.text();
  EXPECT_LT(locked, overfull);
  EXPECT_TRUE(cache.Exists("other"));  // created even though refused
  EXPECT_FALSE(cache.Locked("other"));

  // Once the writer is done the limit is enforced again.
  EXPECT_TRUE(cache.UnlockResource("big"));
  EXPECT_FALSE(cache.HasResource("big"));
  EXPECT_EQ(0u, cache.total_size());
  EXPECT_TRUE(cache.LockResource("other"));
}

TEST_F(DiskCacheTest, UndeletableFilesAreReportedAndTheEntryStillGoes) {
  TestCache cache;
  ASSERT_TRUE(cache.Initialize(folder_, 1000));
  Put(&cache, "k", 0, "head");
  Put(&cache, "k", 1, "body");
  // Only stream 0 refuses to go, which shows that deletion continues with the next stream after a
  // failure.
  cache.undeletable.insert(cache.FileOf("k", 0));

  LogCapture log(LS_WARNING);
  EXPECT_FALSE(cache.DeleteResource("k"));
  EXPECT_TRUE(log.Contains(
      "vesk_base::DiskCache::DeleteResource: Couldn't remove cache file: " +
      cache.FileOf("k", 0)))
      << log.text();
  EXPECT_FALSE(cache.Exists("k"));
  EXPECT_EQ(0u, cache.total_size());
  EXPECT_NE(0, access(cache.FileOf("k", 1).c_str(), F_OK));  // other went

  // Eviction that cannot delete stops with an error instead of looping.
  TestCache small;
  // The surviving file of "k" is picked up here and adds its 4 bytes to the total.
  ASSERT_TRUE(small.Initialize(folder_, 1000));
  Put(&small, "p", 0, std::string(10, 'p'));
  small.undeletable.insert(small.FileOf("p", 0));
  // Makes "q" newer than "p", which was unlocked at 1000.
  small.now = 5000;
  ASSERT_TRUE(small.LockResource("q"));
  {
    std::unique_ptr<StreamInterface> w(small.WriteResource("q", 0));
    ASSERT_EQ(SR_SUCCESS, w->WriteAll(std::string(995, 'q').data(), 995,
                                      nullptr, nullptr));
  }
  LogCapture log2(LS_WARNING);
  // The total is 4 + 10 + 995 = 1009, over the limit of 1000. "p" is the oldest and can't be
  // deleted, so eviction stops there, while the unlock itself still returns true.
  EXPECT_TRUE(small.UnlockResource("q"));
  EXPECT_TRUE(log2.Contains(
      "vesk_base::DiskCache::CheckLimit: Couldn't delete from cache!"))
      << log2.text();
}

}  // namespace
}  // namespace vesk_base
