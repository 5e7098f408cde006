/*
 * Runs DirectoryIterator against a real temporary folder holding a subfolder, two files with a
 * common prefix and a link to the subfolder. ListAll drains an iterator into a map by name, which
 * makes the checks independent of the order in which the system lists entries.
 */
#include "vesk/base/directoryiterator.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/pathname.h"

namespace vesk_base {
namespace {

namespace fs = std::filesystem;

struct Seen {
  bool directory;
  size_t size;
  time_t modified;
};

// Iterate already stands on the first match, so the loop reads before it calls Next; calling Next
// first would lose that entry. A failed Iterate gives an empty map.
std::map<std::string, Seen> ListAll(DirectoryIterator* iterator,
                                    const Pathname& path) {
  std::map<std::string, Seen> seen;
  if (iterator->Iterate(path)) {
    do {
      seen[iterator->Name()] = {iterator->IsDirectory(), iterator->FileSize(),
                                iterator->FileModifyTime()};
    } while (iterator->Next());
  }
  return seen;
}

class DirectoryIteratorTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char name[] = "/tmp/vesk_iter_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    root_ = std::string(name) + "/";
    fs::create_directory(root_ + "dir");
    // The temporary stream closes at the end of the statement, so the five bytes are in the file
    // before a test lists it.
    std::ofstream(root_ + "five", std::ios::binary) << "12345";
    std::ofstream(root_ + "fiver", std::ios::binary) << "1";
    fs::create_directory_symlink(root_ + "dir", root_ + "dirlink");
    // The first time is last access, the second last modification; they differ so that reporting
    // the wrong one fails the test.
    struct timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
    utimensat(AT_FDCWD, (root_ + "five").c_str(), times, 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string root_;
};

TEST_F(DirectoryIteratorTest, ListsEveryEntryAsItIs) {
  std::unique_ptr<DirectoryIterator> iterator(
      Filesystem::default_filesystem()->IterateDirectory());
  ASSERT_TRUE(iterator);
  Pathname folder;
  folder.SetFolder(root_);
  std::map<std::string, Seen> seen = ListAll(iterator.get(), folder);

  ASSERT_EQ(6u, seen.size());  // ".", "..", dir, five, fiver, dirlink
  EXPECT_TRUE(seen["."].directory);
  EXPECT_TRUE(seen[".."].directory);
  EXPECT_TRUE(seen["dir"].directory);
  EXPECT_FALSE(seen["five"].directory);
  EXPECT_EQ(5u, seen["five"].size);
  EXPECT_EQ(1600000000, seen["five"].modified);
  // A link is never a directory to walk into.
  EXPECT_FALSE(seen["dirlink"].directory);
  EXPECT_FALSE(iterator->Next());  // stays at the end
}

TEST_F(DirectoryIteratorTest, FileNamePartSelectsByPrefix) {
  DirectoryIterator iterator;
  // The path has no trailing slash, so "fiv" is its file name and acts as the prefix.
  std::map<std::string, Seen> seen = ListAll(&iterator, Pathname(root_ + "fiv"));
  ASSERT_EQ(2u, seen.size());
  EXPECT_TRUE(seen.count("five"));
  EXPECT_TRUE(seen.count("fiver"));
  // The folder opens, but no name matches, which also makes Iterate return false.
  EXPECT_FALSE(iterator.Iterate(Pathname(root_ + "zzz")));
}

TEST_F(DirectoryIteratorTest, RestartsAndFailsCleanly) {
  DirectoryIterator iterator;
  Pathname missing;
  missing.SetFolder(root_ + "missing");
  EXPECT_FALSE(iterator.Iterate(missing));
  // The failed open left no handle, so Next returns false without reading.
  EXPECT_FALSE(iterator.Next());

  Pathname folder;
  folder.SetFolder(root_ + "dir");
  std::map<std::string, Seen> seen = ListAll(&iterator, folder);
  EXPECT_EQ(2u, seen.size());  // only "." and ".."
  // A second search replaces the first one.
  folder.SetFolder(root_);
  EXPECT_EQ(6u, ListAll(&iterator, folder).size());
}

}  // namespace
}  // namespace vesk_base
