/*
 * Runs the file system calls against real entries in a new folder under /tmp and compares their
 * results with exact errno values. SetUp makes the folder and TearDown deletes it with all it
 * holds, so no test sees another's entries. The standard library's own file functions prepare the
 * entries and check what is left of them, independently of the calls under test.
 */
#include "platform/filesystem.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gtest/gtest.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class PlatformFilesystemTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique suffix over the six X characters in place, so the name has to be a
    // writable array.
    char name[] = "/tmp/vesk_pfs_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    root_ = std::string(name) + "/";
  }
  void TearDown() override {
    // With an error_code, a failed clean-up does not throw.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string root_;
};

// The callers above tell failures apart by these errno values.
TEST_F(PlatformFilesystemTest, FailuresCarryTheirErrno) {
  std::ofstream(root_ + "file") << "x";
  fs::create_directory(root_ + "dir");
  int fd = -1;
  EXPECT_EQ(EEXIST, CreateNewPrivateFile(root_ + "file", &fd));
  EXPECT_EQ(ENOENT, CreateNewPrivateFile(root_ + "no/file", &fd));
  EXPECT_EQ(EEXIST, RenameNoReplace(root_ + "dir", root_ + "file"));
  EXPECT_EQ(ENOENT, RenameNoReplace(root_ + "none", root_ + "other"));
  EXPECT_EQ(EINVAL, CopyFileNoReplace(root_ + "dir", root_ + "copy"));
  EXPECT_EQ(EEXIST, CopyFileNoReplace(root_ + "file", root_ + "dir"));
  EXPECT_EQ(EEXIST, MakeFolder(root_ + "dir", 0700));
  // The folder still holds "file" and "dir" here, hence ENOTEMPTY.
  EXPECT_EQ(ENOTEMPTY, RemoveFolder(root_));
  std::string path;
  EXPECT_EQ(ENOENT, MakeTemporaryFile(root_ + "no/", "p", &path));
  EntryFacts facts;
  // "file" is a regular file and cannot be passed through as a folder, which gives ENOTDIR and not
  // ENOENT.
  EXPECT_EQ(ENOTDIR, GetEntryFacts(root_ + "file/x", false, &facts));
  int error = 0;
  EXPECT_EQ(nullptr, OpenDirectory(root_ + "file", &error));
  EXPECT_EQ(ENOTDIR, error);
}

TEST_F(PlatformFilesystemTest, LinksAreSeenAsThemselvesUnlessFollowed) {
  fs::create_directory(root_ + "dir");
  fs::create_directory_symlink(root_ + "dir", root_ + "link");
  EntryFacts facts;
  ASSERT_EQ(0, GetEntryFacts(root_ + "link", false, &facts));
  EXPECT_TRUE(facts.is_link);
  EXPECT_FALSE(facts.is_folder);
  ASSERT_EQ(0, GetEntryFacts(root_ + "link", true, &facts));
  EXPECT_TRUE(facts.is_link);
  EXPECT_TRUE(facts.is_folder);
  // Removing the link leaves the folder.
  EXPECT_EQ(0, RemoveFile(root_ + "link"));
  EXPECT_TRUE(fs::is_directory(root_ + "dir"));
}

TEST_F(PlatformFilesystemTest, FreeSpaceOfAPathNotYetMade) {
  uint64_t bytes = 0;
  bool non_fixed = true;
  // None of a, b and c exists, yet the call has to succeed.
  EXPECT_EQ(0, VolumeFreeSpace(root_ + "a/b/c", &bytes, &non_fixed));
  EXPECT_GT(bytes, 0u);
  // Under a file there can be nothing, but the volume is still known.
  std::ofstream(root_ + "file") << "x";
  EXPECT_EQ(0, VolumeFreeSpace(root_ + "file/x", &bytes, &non_fixed));
}

}  // namespace
}  // namespace platform
