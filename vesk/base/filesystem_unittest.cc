/*
 * Runs recursive folder deletion and copying on real files under /tmp, and checks what is left on
 * disk with std::filesystem and plain file reads instead of the code being tested. Each test
 * starts with its own empty root from SetUp, builds entries below it, and leaves the cleaning up
 * to TearDown. Most checks pair the returned bool with the state on disk, because both operations
 * go on past a failure and so can return false after doing most of the work.
 */
#include "vesk/base/filesystem.h"
#include "vesk/base/common_testutil.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/win32filesystem.h"

namespace vesk_base {
namespace {

using testing_util::WriteText;
using testing_util::ReadText;

namespace fs = std::filesystem;

// Asks about the entry itself, so a dangling link counts as existing. Following the link would
// report it absent and hide one that was left behind.
bool Exists(const std::string& path) {
  return fs::exists(fs::symlink_status(path));
}

// The recursive deletion and copy of the interface, run over the system's
// file system.
class FolderTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/vesk_tree_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    root_ = std::string(name) + "/";
  }
  void TearDown() override {
    std::error_code ignored;
    // UndeletableEntryStopsOnlyItself takes write permission away from top/keep, and without it
    // back an ordinary user could not remove the file inside. In the other tests the path is
    // missing, and the error_code keeps that from throwing.
    fs::permissions(At("top/keep"), fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  std::string At(const std::string& relative) const { return root_ + relative; }
  Pathname Folder(const std::string& relative) const {
    Pathname path;
    path.SetFolder(At(relative));
    return path;
  }

  // top/ with files, a nested folder, an empty folder, a link to a folder
  // outside the tree, a link to a file outside and a dangling link.
  void MakeTree() {
    fs::create_directories(At("top/sub/deeper"));
    fs::create_directories(At("top/empty"));
    fs::create_directories(At("outside"));
    WriteText(At("top/a.txt"), "a");
    WriteText(At("top/sub/b"), "b");
    WriteText(At("top/sub/deeper/c.dat"), "c");
    WriteText(At("outside/precious"), "precious");
    // The link texts are absolute, so a link copied to another folder still names the same target.
    fs::create_directory_symlink(At("outside"), At("top/sub/to_outside"));
    fs::create_symlink(At("outside/precious"), At("top/to_file"));
    fs::create_symlink(At("nowhere"), At("top/dangling"));
  }

  Win32Filesystem fs_;
  std::string root_;
};

TEST_F(FolderTreeTest, DeleteTreeRemovesLinksNotTheirTargets) {
  MakeTree();
  EXPECT_TRUE(fs_.DeleteFolderAndContents(Folder("top")));
  EXPECT_FALSE(Exists(At("top")));
  // Following top/sub/to_outside during the deletion would have removed this file.
  EXPECT_EQ("precious", ReadText(At("outside/precious")));

  fs::create_directories(At("only/inner"));
  WriteText(At("only/inner/x"), "x");
  EXPECT_TRUE(fs_.DeleteFolderContents(Folder("only")));
  EXPECT_TRUE(fs::is_empty(At("only")));

  // A folder that cannot be listed has nothing that failed to go.
  EXPECT_TRUE(fs_.DeleteFolderContents(Folder("missing")));
  // Emptying a missing folder counts as success, so the false comes from the next step, which has
  // no folder to remove.
  EXPECT_FALSE(fs_.DeleteFolderAndContents(Folder("missing")));
}

TEST_F(FolderTreeTest, TopLevelLinkToAFolderIsNotWalked) {
  fs::create_directories(At("outside"));
  WriteText(At("outside/precious"), "precious");
  fs::create_directory_symlink(At("outside"), At("link"));

  // Emptying through the link is refused, but deleting the link as a folder succeeds below: the
  // link goes and its target keeps its file.
  EXPECT_FALSE(fs_.DeleteFolderContents(Folder("link")));
  EXPECT_EQ("precious", ReadText(At("outside/precious")));

  EXPECT_TRUE(fs_.DeleteFolderAndContents(Folder("link")));
  EXPECT_FALSE(Exists(At("link")));
  EXPECT_EQ("precious", ReadText(At("outside/precious")));
}

TEST_F(FolderTreeTest, UndeletableEntryStopsOnlyItself) {
  fs::create_directories(At("top/keep"));
  fs::create_directories(At("top/gone"));
  WriteText(At("top/other.txt"), "o");
  WriteText(At("top/gone/g"), "g");
  WriteText(At("top/keep/ro.txt"), "r");

  bool result = true;
  if (geteuid() == 0) {
    // The superuser may delete anything: the deletion runs as nobody.
    std::error_code error;
    // lchown changes a link itself and not its target. The iterator does not yield root_, which
    // mkdtemp made accessible to its owner only, so root_ is handed over separately.
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      lchown(entry.path().c_str(), 65534, 65534);
    lchown(root_.c_str(), 65534, 65534);
    // Read and execute let the folder be listed and entered, but removing ro.txt needs write
    // permission on the folder that holds it.
    fs::permissions(At("top/keep"), fs::perms::owner_read | fs::perms::owner_exec);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first, because after setuid the process no longer has the right to change
      // it.
      if (setgid(65534) != 0 || setuid(65534) != 0)
        _exit(2);
      // _exit ends the child without running TearDown, which would delete the tree the parent is
      // about to inspect. Code 1 stands for true, 0 for false and 2 for a failed change of user.
      _exit(fs_.DeleteFolderAndContents(Folder("top")) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(2, WEXITSTATUS(status)) << "could not drop privileges";
    result = WEXITSTATUS(status) == 1;
  } else {
    fs::permissions(At("top/keep"), fs::perms::owner_read | fs::perms::owner_exec);
    result = fs_.DeleteFolderAndContents(Folder("top"));
  }
  EXPECT_FALSE(result);
  EXPECT_EQ("r", ReadText(At("top/keep/ro.txt")));
  EXPECT_FALSE(Exists(At("top/other.txt")));
  EXPECT_FALSE(Exists(At("top/gone")));
}

TEST_F(FolderTreeTest, CopyFolderCopiesTheTreeWithLinksAsLinks) {
  MakeTree();
  Pathname target = Folder("copy");
  EXPECT_TRUE(fs_.CopyFolder(Folder("top"), target));
  EXPECT_EQ("a", ReadText(At("copy/a.txt")));
  EXPECT_EQ("b", ReadText(At("copy/sub/b")));
  EXPECT_EQ("c", ReadText(At("copy/sub/deeper/c.dat")));
  EXPECT_TRUE(fs::is_directory(At("copy/empty")));
  for (const char* link : {"copy/sub/to_outside", "copy/to_file", "copy/dangling"}) {
    SCOPED_TRACE(link);
    // is_symlink looks at the entry and not its target, so the dangling link passes too.
    EXPECT_TRUE(fs::is_symlink(At(link)));
  }
  EXPECT_EQ(At("outside"), fs::read_symlink(At("copy/sub/to_outside")).string());

  // A clash fails the copy but the rest still arrives.
  fs::create_directories(At("clash"));
  // CopyFile refuses an existing target, so this file keeps its text and makes the whole copy
  // return false.
  WriteText(At("clash/a.txt"), "mine");
  EXPECT_FALSE(fs_.CopyFolder(Folder("top"), Folder("clash")));
  EXPECT_EQ("mine", ReadText(At("clash/a.txt")));
  EXPECT_EQ("c", ReadText(At("clash/sub/deeper/c.dat")));

  // The source folder without a trailing delimiter names the same folder.
  EXPECT_TRUE(fs_.CopyFileOrFolder(Pathname(At("top/sub")), Pathname(At("sub2"))));
  EXPECT_EQ("b", ReadText(At("sub2/b")));
  // A plain file takes the CopyFile branch instead of CopyFolder.
  EXPECT_TRUE(fs_.CopyFileOrFolder(Pathname(At("top/a.txt")), Pathname(At("a2"))));
  EXPECT_EQ("a", ReadText(At("a2")));
}

TEST_F(FolderTreeTest, CopyIntoItselfIsRefused) {
  fs::create_directories(At("top"));
  WriteText(At("top/a"), "a");
  EXPECT_FALSE(fs_.CopyFolder(Folder("top"), Folder("top/inner")));
  // With x/.. folded away this path is top itself, so it is refused like a folder inside top.
  EXPECT_FALSE(fs_.CopyFolder(Folder("top"), Folder("top/x/../")));
  // The refusal has to come before the target folder is created.
  EXPECT_FALSE(Exists(At("top/inner")));
  // A sibling whose name merely starts the same is another folder.
  EXPECT_TRUE(fs_.CopyFolder(Folder("top"), Folder("top2")));
  EXPECT_EQ("a", ReadText(At("top2/a")));
}

TEST_F(FolderTreeTest, NothingFailsWhenTheSourceCannotBeListed) {
  EXPECT_TRUE(fs_.CopyFolder(Folder("missing"), Folder("made")));
  EXPECT_TRUE(fs::is_directory(At("made")));
  WriteText(At("file"), "x");
  // The source is missing here as well; the difference is that a regular file stands where the
  // target folder has to be, so creating it fails.
  EXPECT_FALSE(fs_.CopyFolder(Folder("missing"), Folder("file")));
}

}  // namespace
}  // namespace vesk_base
