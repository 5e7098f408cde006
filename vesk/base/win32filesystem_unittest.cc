/*
 * Runs the Win32Filesystem operations against a real disk and checks the outcome by independent
 * means: std::filesystem, lstat and plain reads of the files. Each fixture test works in its own
 * new folder under /tmp, and names entries relative to it, so tests share no files. Refused calls
 * are followed by checks that existing data is unchanged or that nothing was left behind. Several
 * tests change state of the whole process (umask, environment, current directory) for a while, so
 * they must not run on parallel threads of one process.
 */
#include "vesk/base/win32filesystem.h"
#include "platform/testsupport.h"
#include "vesk/base/common_testutil.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/filestream.h"

namespace vesk_base {
namespace {

using testing_util::WriteText;
using testing_util::ReadText;

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not its target's. A failed lookup gives 0, which
// matches none of the modes expected in these tests.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return 0;
  // Drops the file type but keeps the set-id and sticky bits: a regular file with st_mode 0100600
  // gives 0600, and a stray special bit would still fail the comparison.
  return st.st_mode & 07777;
}

using platform::ScopedEnv;

// Fixture that owns the scratch folder. root_ ends with "/", so names are built by plain
// concatenation and can be compared directly with folder pathnames, which end the same way.
class Win32FilesystemTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array: mkdtemp replaces the X characters in place with the unique part.
    char name[] = "/tmp/vesk_fs_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    root_ = std::string(name) + "/";
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload does not throw, and links are removed without following them, so
    // link targets outside the tree would survive.
    fs::remove_all(root_, ignored);
  }

  std::string At(const std::string& relative) const { return root_ + relative; }
  // Makes the last component part of the folder, while File() leaves it as the file name. Many
  // operations are tried with both forms, since callers may pass either.
  Pathname Folder(const std::string& relative) const {
    Pathname path;
    path.SetFolder(At(relative));
    return path;
  }
  Pathname File(const std::string& relative) const {
    return Pathname(At(relative));
  }

  Win32Filesystem fs_;
  std::string root_;
};

TEST_F(Win32FilesystemTest, PrivateFileIsNewAndOwnerOnly) {
  // A restrictive umask must not take the owner's rights away.
  mode_t old_mask = umask(0277);
  EXPECT_TRUE(fs_.CreatePrivateFile(File("secret")));
  // The mask belongs to the whole process, so it is put back before anything else is made. The
  // call above is checked with EXPECT, not ASSERT, so that a failure cannot skip this line.
  umask(old_mask);
  // Passing 0600 to open alone is not enough here: 0600 with mask 0277 leaves 0400, a file its
  // owner cannot open for writing again.
  EXPECT_EQ(0600u, ModeOf(At("secret")));
  EXPECT_EQ(0u, fs::file_size(At("secret")));

  WriteText(At("existing"), "keep me");
  chmod(At("existing").c_str(), 0644);
  EXPECT_FALSE(fs_.CreatePrivateFile(File("existing")));
  EXPECT_EQ("keep me", ReadText(At("existing")));
  EXPECT_EQ(0644u, ModeOf(At("existing")));

  // A link planted at the name is not followed.
  WriteText(At("target"), "target");
  fs::create_symlink(At("target"), At("planted"));
  EXPECT_FALSE(fs_.CreatePrivateFile(File("planted")));
  EXPECT_EQ("target", ReadText(At("target")));

  // The missing parent folder is not made on the way.
  EXPECT_FALSE(fs_.CreatePrivateFile(File("missing/secret")));
}

TEST_F(Win32FilesystemTest, CreateFolder) {
  EXPECT_TRUE(fs_.CreateFolder(Folder("a/b/c")));
  EXPECT_TRUE(fs::is_directory(At("a/b/c")));
  // Parents made on the way get the same private mode as the last folder.
  EXPECT_EQ(0700u, ModeOf(At("a")));
  EXPECT_EQ(0700u, ModeOf(At("a/b/c")));
  // Success means that the folder exists afterwards, not that this call made it.
  EXPECT_TRUE(fs_.CreateFolder(Folder("a/b")));  // already there

  // ".." steps are resolved first: "x" is never made.
  EXPECT_TRUE(fs_.CreateFolder(Folder("a/x/../y")));
  EXPECT_TRUE(fs::is_directory(At("a/y")));
  EXPECT_FALSE(fs::exists(At("a/x")));

  WriteText(At("file"), "data");
  struct Case {
    const char* what;
    Pathname path;
  } refused[] = {
      {"file name part on an existing folder", Pathname(At("a/b/name"))},
      {"an existing file taken as a folder", Folder("file")},
      {"a folder under a file", Folder("file/sub")},
      {"an empty path", Pathname()},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(fs_.CreateFolder(c.path));
  }
  // Checked after the loop: no refused case may have replaced the file by a folder or made a
  // folder out of the file name part.
  EXPECT_EQ("data", ReadText(At("file")));
  EXPECT_FALSE(fs::exists(At("a/b/name")));
}

TEST_F(Win32FilesystemTest, KindsOfEntries) {
  fs::create_directory(At("dir"));
  WriteText(At("file"), "x");
  fs::create_directory_symlink(At("dir"), At("dirlink"));
  fs::create_symlink(At("nowhere"), At("dangling"));
  struct Case {
    const char* what;
    Pathname path;
    // The three answers are tested separately because they neither exclude each other nor cover
    // everything. A link to a folder is both folder and file, while "file/x" is none of the three:
    // the system reports ENOTDIR there, not ENOENT, so it does not count as absent.
    bool folder, file, absent;
  } cases[] = {
      {"folder", Folder("dir"), true, false, false},
      {"folder without delimiter", File("dir"), true, false, false},
      {"file", File("file"), false, true, false},
      {"missing", File("missing"), false, false, true},
      {"missing parent", File("missing/x"), false, false, true},
      {"parent is a file", File("file/x"), false, false, false},
      // A link is an entry of its own, and leads to a folder.
      {"link to a folder", File("dirlink"), true, true, false},
      {"dangling link", File("dangling"), false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.folder, fs_.IsFolder(c.path));
    EXPECT_EQ(c.file, fs_.IsFile(c.path));
    EXPECT_EQ(c.absent, fs_.IsAbsent(c.path));
  }
}

TEST_F(Win32FilesystemTest, DeleteFileAndEmptyFolder) {
  WriteText(At("file"), "x");
  EXPECT_TRUE(fs_.DeleteFile(File("file")));
  EXPECT_FALSE(fs::exists(At("file")));
  EXPECT_FALSE(fs_.DeleteFile(File("file")));

  fs::create_directory(At("dir"));
  EXPECT_FALSE(fs_.DeleteFile(File("dir")));
  EXPECT_TRUE(fs::is_directory(At("dir")));

  // A link goes, not what it points to.
  WriteText(At("dir/inside"), "x");
  fs::create_directory_symlink(At("dir"), At("dirlink"));
  EXPECT_TRUE(fs_.DeleteFile(File("dirlink")));
  // symlink_status examines the link itself. A plain exists() follows it and would also say false
  // if the link were still there but its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("dirlink"))));
  EXPECT_TRUE(fs::exists(At("dir/inside")));

  EXPECT_FALSE(fs_.DeleteEmptyFolder(Folder("dir")));  // not empty
  fs::remove(At("dir/inside"));
  EXPECT_TRUE(fs_.DeleteEmptyFolder(Folder("dir")));
  EXPECT_FALSE(fs::exists(At("dir")));

  // Only a trailing delimiter is dropped, never a character of the name.
  fs::create_directory(At("ab"));
  fs::create_directory(At("abc"));
  // The path has no trailing delimiter. Cutting the last character blindly would turn "abc" into
  // "ab", which is also an empty folder and would be deleted in its place.
  EXPECT_TRUE(fs_.DeleteEmptyFolder(File("abc")));
  EXPECT_FALSE(fs::exists(At("abc")));
  EXPECT_TRUE(fs::exists(At("ab")));
}

TEST_F(Win32FilesystemTest, MoveFileAndFolderOnOneFileSystem) {
  WriteText(At("file"), "content");
  fs::create_directories(At("dir/sub"));
  WriteText(At("dir/sub/f"), "deep");
  WriteText(At("other"), "other");

  // Wrong kinds touch nothing.
  EXPECT_FALSE(fs_.MoveFile(File("dir"), File("moved")));
  EXPECT_FALSE(fs_.MoveFolder(File("file"), File("moved")));
  EXPECT_FALSE(fs::exists(At("moved")));
  // No replacing of an existing target.
  EXPECT_FALSE(fs_.MoveFile(File("file"), File("other")));
  EXPECT_EQ("other", ReadText(At("other")));
  EXPECT_EQ("content", ReadText(At("file")));

  EXPECT_TRUE(fs_.MoveFile(File("file"), File("renamed")));
  EXPECT_EQ("content", ReadText(At("renamed")));
  EXPECT_FALSE(fs::exists(At("file")));

  EXPECT_TRUE(fs_.MoveFolder(Folder("dir"), Folder("newdir")));
  EXPECT_EQ("deep", ReadText(At("newdir/sub/f")));
  EXPECT_FALSE(fs::exists(At("dir")));
}

TEST_F(Win32FilesystemTest, MoveFolderToAnotherFileSystemCopiesAndDeletes) {
  struct stat here, there;
  // A rename cannot cross devices, so only differing st_dev values force the copy and delete path.
  // With a single file system the test would merely repeat the plain rename.
  if (stat(root_.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char name[] = "/dev/shm/vesk_fs_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(name));
  // TearDown cleans only root_, so this folder is removed at the end of the test. The checks from
  // here on are EXPECTs, so that a failed one still reaches the removal.
  std::string other = std::string(name) + "/";

  // The empty folder shows whether folders are copied in their own right and not just as parents
  // of files.
  fs::create_directories(At("tree/sub/empty"));
  WriteText(At("tree/a"), "alpha");
  WriteText(At("tree/sub/b"), "beta");
  fs::create_symlink("a", At("tree/link"));

  Pathname target;
  target.SetFolder(other + "moved");
  EXPECT_TRUE(fs_.MoveFolder(Folder("tree"), target));
  EXPECT_FALSE(fs::exists(At("tree")));
  EXPECT_EQ("alpha", ReadText(other + "moved/a"));
  EXPECT_EQ("beta", ReadText(other + "moved/sub/b"));
  EXPECT_TRUE(fs::is_directory(other + "moved/sub/empty"));
  EXPECT_TRUE(fs::is_symlink(other + "moved/link"));
  // The link text must stay the relative "a". Resolving it while copying would make it point back
  // into the deleted tree.
  EXPECT_EQ("a", fs::read_symlink(other + "moved/link").string());

  // An existing target is not merged into.
  fs::create_directories(At("again"));
  WriteText(At("again/x"), "x");
  // The target is still there from the first move, so this call must fail and leave both sides as
  // they were.
  EXPECT_FALSE(fs_.MoveFolder(Folder("again"), target));
  EXPECT_EQ("x", ReadText(At("again/x")));
  EXPECT_FALSE(fs::exists(other + "moved/x"));

  std::error_code ignored;
  fs::remove_all(other, ignored);
}

TEST_F(Win32FilesystemTest, CopyFile) {
  WriteText(At("src"), "payload");
  chmod(At("src").c_str(), 0640);
  EXPECT_TRUE(fs_.CopyFile(File("src"), File("dst")));
  EXPECT_EQ("payload", ReadText(At("dst")));
  // 0640 differs from the 0644 that a new file usually gets, so a copy that ignored the source's
  // mode would show.
  EXPECT_EQ(0640u, ModeOf(At("dst")));

  WriteText(At("existing"), "old");
  EXPECT_FALSE(fs_.CopyFile(File("src"), File("existing")));
  EXPECT_EQ("old", ReadText(At("existing")));

  EXPECT_FALSE(fs_.CopyFile(File("missing"), File("dst2")));
  // The failed copy must not leave an empty target, which would block a later attempt because
  // existing targets are refused.
  EXPECT_FALSE(fs::exists(At("dst2")));

  // A pipe would block the copy for ever: refused.
  ASSERT_EQ(0, mkfifo(At("fifo").c_str(), 0600));
  EXPECT_FALSE(fs_.CopyFile(File("fifo"), File("dst3")));
  EXPECT_FALSE(fs::exists(At("dst3")));
}

TEST_F(Win32FilesystemTest, TemporaryFolderAndFiles) {
  ScopedEnv tmpdir("TMPDIR", root_.c_str());
  Pathname temp;
  ASSERT_TRUE(fs_.GetTemporaryFolder(temp, false, nullptr));
  EXPECT_EQ(root_, temp.pathname());

  std::string name = "sub";
  // The appended name becomes a subfolder, made because create is true; temp then refers to it for
  // the rest of the test.
  ASSERT_TRUE(fs_.GetTemporaryFolder(temp, true, &name));
  EXPECT_EQ(root_ + "sub/", temp.pathname());
  EXPECT_TRUE(fs::is_directory(At("sub")));

  EXPECT_TRUE(fs_.IsTemporaryPath(File("sub/x")));
  EXPECT_FALSE(fs_.IsTemporaryPath(Pathname("/elsewhere/x")));
  std::string upper = root_;
  upper[1] = 'T';  // "/Tmp/..." is another folder here
  EXPECT_FALSE(fs_.IsTemporaryPath(Pathname(upper + "x")));

  std::string first = fs_.TempFilename(temp, "pre");
  std::string second = fs_.TempFilename(temp, "pre");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  // With start position 0, rfind can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(0u, first.rfind(root_ + "sub/pre", 0));
  // The name comes with an empty file already made, which reserves it.
  EXPECT_TRUE(fs::is_regular_file(first));
  EXPECT_EQ(0u, fs::file_size(first));
  // An empty string is the failure result, so callers must check for it before using the name.
  EXPECT_TRUE(fs_.TempFilename(Folder("missing"), "pre").empty());

  Pathname app_temp;
  ASSERT_TRUE(fs_.GetAppTempFolder(&app_temp));
  Pathname exe;
  ASSERT_TRUE(fs_.GetAppPathname(&exe));
  EXPECT_EQ(root_ + exe.filename() + "/", app_temp.pathname());
  EXPECT_TRUE(fs::is_directory(app_temp.pathname()));
}

TEST_F(Win32FilesystemTest, AppPathnameIsThisProgram) {
  Pathname exe;
  ASSERT_TRUE(fs_.GetAppPathname(&exe));
  // glibc takes this name from argv[0], which gives a source independent of the class.
  EXPECT_EQ(program_invocation_short_name, exe.filename());
  EXPECT_TRUE(fs::is_regular_file(exe.pathname()));
  EXPECT_FALSE(fs_.GetAppPathname(nullptr));
}

TEST_F(Win32FilesystemTest, AppDataFolders) {
  fs_.SetOrganizationName("Org");
  fs_.SetApplicationName("App");
  ScopedEnv home("VESK_HOME", At("home").c_str());
  ScopedEnv machine("VESK_MACHINE_ROOT", At("machine").c_str());

  Pathname path;
  ASSERT_TRUE(fs_.GetAppDataFolder(&path, true));
  EXPECT_EQ(At("home/Org/App/"), path.pathname());
  EXPECT_TRUE(fs::is_directory(At("home/Org/App")));
  // The root itself was missing too, and is made as private as the folders below it.
  EXPECT_EQ(0700u, ModeOf(At("home")));
  EXPECT_EQ(0700u, ModeOf(At("home/Org/App")));

  ASSERT_TRUE(fs_.GetAppDataFolder(&path, false));
  // With per_user false the root comes from VESK_MACHINE_ROOT, and VESK_HOME is ignored.
  EXPECT_EQ(At("machine/Org/App/"), path.pathname());

  // Names that already end with the delimiter are not given a second one.
  fs_.SetOrganizationName("Org/");
  fs_.SetApplicationName("App/");
  ASSERT_TRUE(fs_.GetAppDataFolder(&path, true));
  EXPECT_EQ(At("home/Org/App/"), path.pathname());

  fs_.SetOrganizationName("Org");
  fs_.SetApplicationName("App");
  {
    // VESK_HOME takes precedence, so it has to be unset before XDG_DATA_HOME can decide.
    ScopedEnv no_home("VESK_HOME", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", At("xdg").c_str());
    ASSERT_TRUE(fs_.GetAppDataFolder(&path, true));
    EXPECT_EQ(At("xdg/Org/App/"), path.pathname());
  }
  {
    ScopedEnv no_home("VESK_HOME", std::nullopt);
    // A relative value is passed over, and the search goes on to HOME with ".local/share" added.
    ScopedEnv relative_xdg("XDG_DATA_HOME", "relative");  // not a base folder
    ScopedEnv user_home("HOME", At("user").c_str());
    ASSERT_TRUE(fs_.GetAppDataFolder(&path, true));
    EXPECT_EQ(At("user/.local/share/Org/App/"), path.pathname());
  }

  // A root that cannot be a folder is an error, not a folder elsewhere.
  WriteText(At("blocker"), "x");
  ScopedEnv blocked("VESK_HOME", At("blocker").c_str());
  EXPECT_FALSE(fs_.GetAppDataFolder(&path, true));
  EXPECT_FALSE(fs_.GetAppDataFolder(nullptr, true));
}

TEST_F(Win32FilesystemTest, FileSizeAndTimes) {
  // Sizes past 4 GiB come whole (a sparse file takes no space).
  const uint64_t kBig = (5ull << 30) + 7;
  int fd = open(At("big").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Some file systems refuse this length; the size check is then left out and the test does not
  // fail.
  bool sized = ftruncate(fd, static_cast<off_t>(kBig)) == 0;
  close(fd);
  size_t size = 0;
  if (sized) {
    ASSERT_TRUE(fs_.GetFileSize(File("big"), &size));
    // Cut to 32 bits, 5368709127 would come back as 1073741831, so the odd size exposes a
    // truncated high part.
    EXPECT_EQ(kBig, size);
  }
  EXPECT_FALSE(fs_.GetFileSize(File("missing"), &size));

  WriteText(At("file"), "x");
  // utimensat takes the access time first and the modification time second. The values differ so
  // that mixing up the two kinds would show.
  struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, At("file").c_str(), times, 0));
  time_t time = 0;
  ASSERT_TRUE(fs_.GetFileTime(File("file"), FTT_MODIFIED, &time));
  EXPECT_EQ(1234567890, time);
  ASSERT_TRUE(fs_.GetFileTime(File("file"), FTT_ACCESSED, &time));
  EXPECT_EQ(1000000000, time);
  // An unknown kind is an error and does not fall back to one of the real times.
  EXPECT_FALSE(
      fs_.GetFileTime(File("file"), static_cast<FileTimeType>(3), &time));
  EXPECT_FALSE(fs_.GetFileTime(File("missing"), FTT_MODIFIED, &time));
  // The creation time is not recorded by every file system; when it is, it
  // is now, not the modification time set above.
  if (fs_.GetFileTime(File("file"), FTT_CREATED, &time)) {
    EXPECT_GT(time, 1234567890);
  }
}

TEST_F(Win32FilesystemTest, DiskFreeSpace) {
  int64_t bytes = 0;
  // None of these components exist, so the answer has to come from an existing folder above them.
  EXPECT_TRUE(fs_.GetDiskFreeSpace(File("not/yet/made"), &bytes));
  EXPECT_GT(bytes, 0);
  // The path is valid here, since Folder("") is root_ itself; the null result pointer alone causes
  // the refusal.
  EXPECT_FALSE(fs_.GetDiskFreeSpace(Folder(""), nullptr));
  struct stat st;
  if (stat("/dev/shm", &st) == 0) {
    // Memory-backed: its free space says nothing durable.
    EXPECT_FALSE(fs_.GetDiskFreeSpace(Pathname("/dev/shm/x"), &bytes));
  }
}

TEST_F(Win32FilesystemTest, CurrentDirectory) {
  std::string saved = fs::current_path().string();
  ASSERT_EQ(0, chdir(root_.c_str()));
  Pathname current = fs_.GetCurrentDirectory();
  // Goes back before the results are checked, because TearDown deletes root_ and the process would
  // be left in a removed folder.
  ASSERT_EQ(0, chdir(saved.c_str()));
  EXPECT_EQ(root_, current.pathname());
  EXPECT_TRUE(current.filename().empty());
}

TEST_F(Win32FilesystemTest, OpenFileGivesAStream) {
  // The caller owns the returned stream, hence the unique_ptr.
  std::unique_ptr<FileStream> out(fs_.OpenFile(File("s"), "wb"));
  ASSERT_TRUE(out);
  size_t written = 0;
  EXPECT_EQ(SR_SUCCESS, out->Write("hello", 5, &written, nullptr));
  // Destroying the stream closes the file, so that any buffered bytes are on disk before they are
  // read back.
  out.reset();
  EXPECT_EQ("hello", ReadText(At("s")));
  // Failure is reported as a null pointer, and "wb" does not make missing parent folders.
  EXPECT_EQ(nullptr, fs_.OpenFile(File("missing/s"), "wb"));
}

TEST(DefaultFilesystemTest, OneProcessWideObject) {
  Filesystem* filesystem = Filesystem::default_filesystem();
  ASSERT_NE(nullptr, filesystem);
  // Repeated calls return the same object, so callers share it and must not delete it.
  EXPECT_EQ(filesystem, Filesystem::default_filesystem());
  EXPECT_NE(nullptr, dynamic_cast<Win32Filesystem*>(filesystem));
}

}  // namespace
}  // namespace vesk_base
