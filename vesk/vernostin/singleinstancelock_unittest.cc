/*
 * Checks that one user's lock has one holder at a time, between objects of one process and between
 * processes, and that failures log the right lines. Each test makes its own scratch home, so it
 * starts with no lock files and cannot meet a lock of a running helper. Competing holders are
 * further lock objects or forked children that try once and end. The log tells three cases apart:
 * held elsewhere, found but not opened, and failed before anything was found.
 */
#include "vesk/vernostin/singleinstancelock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "vesk/base/logcapture_testutil.h"
#include "vesk/vernostin/scratchhome_testutil.h"

namespace ostin {
namespace {

using testing_util::ScratchHome;
using vesk_base::testing_util::LogCapture;

// This text and kUnable stop where the user name follows, so they match whoever runs the tests.
constexpr char kExists[] = "Single instance mutex exists; name is oveskPlugin";
constexpr char kUnexpected[] = "CreateMutex failed with unexpected error.";
constexpr char kUnable[] =
    "Unable to create or open single-instance mutex named 'oveskPlugin";

// The path for an empty suffix only.
std::string LockFile(const ScratchHome& home) {
  return home.home() + "/vesk/lock/oveskPlugin" +
         platform::InstanceLock::CurrentUserName() + ".lock";
}

// Whether a fresh process (of the same user and root) gets the lock.
bool ChildAcquires(const std::string& suffix) {
  pid_t child = fork();
  // _exit does not return, so the child's lock object is never destroyed: the system lets go of
  // the lock when the process ends. It also keeps the child from running the parent's exit
  // handlers.
  if (child == 0) _exit(TryAcquireSingleInstance(suffix) ? 0 : 1);
  int status = 0;
  // A failed fork or wait, or a child ended by a signal, counts as not acquired.
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// lstat looks at a symbolic link itself, not at its target. A missing path gives 0, which the
// tests use to mean that there is no such file.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(SingleInstanceLockTest, OneHolderPerUserAcrossObjectsAndProcesses) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  SingleInstanceLock first("");
  EXPECT_EQ("oveskPlugin" + platform::InstanceLock::CurrentUserName(),
            first.name());
  EXPECT_FALSE(first.held());
  ASSERT_TRUE(first.Acquire(0));
  EXPECT_TRUE(first.Acquire(0));  // already held: no second wait

  SingleInstanceLock second("");
  EXPECT_FALSE(second.Acquire(0));
  // With a time limit the call still fails, after waiting up to 100 ms for a holder that does not
  // let go.
  EXPECT_FALSE(second.Acquire(100));
  EXPECT_FALSE(second.held());
  EXPECT_EQ(nullptr, TryAcquireSingleInstance(""));
  EXPECT_FALSE(ChildAcquires(""));
  // Another suffix is another lock.
  EXPECT_TRUE(ChildAcquires("-other"));

  first.Release();
  EXPECT_FALSE(first.held());
  EXPECT_TRUE(ChildAcquires(""));
  EXPECT_TRUE(second.Acquire(0));
}

// The lock file outlives its holder; only a holder makes the lock exist.
TEST(SingleInstanceLockTest, ExistsOnlyWhileHeld) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  LogCapture log;
  // The file now exists with no holder, so the next Acquire must succeed without the "exists"
  // line.
  ASSERT_TRUE(ChildAcquires(""));  // leaves the file behind
  ASSERT_EQ(0600u, ModeOf(LockFile(home)));
  SingleInstanceLock first("");
  ASSERT_TRUE(first.Acquire(0));
  EXPECT_FALSE(log.Contains(kExists)) << log.text();

  SingleInstanceLock second("");
  EXPECT_FALSE(second.Acquire(0));
  EXPECT_EQ(1u, log.Count(kExists)) << log.text();
  EXPECT_FALSE(log.Contains(kUnexpected)) << log.text();
  EXPECT_FALSE(log.Contains(kUnable)) << log.text();

  first.Release();
  log.Clear();
  // The try without waiting succeeds, so the 100 ms are not used and nothing is logged.
  EXPECT_TRUE(second.Acquire(100));
  EXPECT_FALSE(log.Contains(kExists)) << log.text();
}

TEST(SingleInstanceLockTest, LockFileIsPrivate) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  // With no bits masked, the modes checked below can come only from what the lock code asks for.
  umask(0);  // a permissive umask must not widen the file
  std::unique_ptr<SingleInstanceLock> lock = TryAcquireSingleInstance("");
  // The umask belongs to the whole process, so it is set back before an assertion can leave the
  // test.
  umask(022);
  ASSERT_NE(nullptr, lock);
  std::string folder = home.home() + "/vesk/lock";
  std::string file = folder + "/oveskPlugin" +
                     platform::InstanceLock::CurrentUserName() + ".lock";
  EXPECT_EQ(0700u, ModeOf(folder));
  EXPECT_EQ(0600u, ModeOf(file));
  // The lock ends with its object; the file stays for the next holder.
  lock.reset();
  EXPECT_EQ(0600u, ModeOf(file));
  EXPECT_TRUE(ChildAcquires(""));
}

TEST(SingleInstanceLockTest, SuffixCannotLeaveTheLockFolder) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  SingleInstanceLock lock("/../../escape");
  ASSERT_TRUE(lock.Acquire(0));
  EXPECT_EQ(0u, ModeOf(home.home() + "/escape" +
                       platform::InstanceLock::CurrentUserName() + ".lock"));
  // Each slash of the suffix became an underscore and the dots stayed, which makes it a plain file
  // name within the folder.
  EXPECT_NE(0u, ModeOf(home.home() + "/vesk/lock/oveskPlugin_.._.._escape" +
                       platform::InstanceLock::CurrentUserName() + ".lock"));
}

TEST(SingleInstanceLockTest, UnusableLockFolderCountsAsHeldElsewhere) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  // A file where the folder should be.
  ASSERT_EQ(0, mkdir(home.home().c_str(), 0700));
  // The folders are made by hand so that "lock" can be a plain file, in which no lock file can be
  // created.
  ASSERT_EQ(0, mkdir((home.home() + "/vesk").c_str(), 0700));
  FILE* f = fopen((home.home() + "/vesk/lock").c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  LogCapture log;
  SingleInstanceLock lock("");
  EXPECT_FALSE(lock.Acquire(0));
  // Nothing of the name was found: an unexpected failure.
  EXPECT_TRUE(log.Contains(kUnexpected)) << log.text();
  EXPECT_TRUE(log.Contains(kUnable)) << log.text();
}

TEST(SingleInstanceLockTest, LockFoundButNotOpenedIsOnlyUnableToOpen) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  ASSERT_TRUE(ChildAcquires(""));  // makes the folder
  const std::string file = LockFile(home);
  // Frees the name but keeps the folder, so that something which cannot be opened as a lock file
  // can take its place.
  ASSERT_EQ(0, unlink(file.c_str()));
  // The order matters: the second round first removes the folder that the first one made.
  for (bool as_folder : {true, false}) {
    SCOPED_TRACE(as_folder ? "a folder" : "a symbolic link");
    if (as_folder) {
      ASSERT_EQ(0, mkdir(file.c_str(), 0700));
    } else {
      ASSERT_EQ(0, rmdir(file.c_str()));
      ASSERT_EQ(0, symlink((home.home() + "/elsewhere").c_str(), file.c_str()));
    }
    LogCapture log;
    SingleInstanceLock lock("");
    EXPECT_FALSE(lock.Acquire(0));
    EXPECT_TRUE(log.Contains(kUnable)) << log.text();
    EXPECT_FALSE(log.Contains(kUnexpected)) << log.text();
    EXPECT_FALSE(log.Contains(kExists)) << log.text();
  }
}

TEST(SingleInstanceHolderTest, TakeHoldsOneLock) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  SingleInstanceHolder holder;
  EXPECT_TRUE(holder.Take(""));
  EXPECT_FALSE(holder.Take(""));  // holds one already
  EXPECT_FALSE(ChildAcquires(""));
  holder.Release();
  EXPECT_FALSE(holder.held());
  EXPECT_TRUE(ChildAcquires(""));

  std::unique_ptr<SingleInstanceLock> other = TryAcquireSingleInstance("");
  ASSERT_NE(nullptr, other);
  // Refused for another reason than above: the holder is empty, but another object has the lock.
  // The failed try leaves the holder empty.
  EXPECT_FALSE(holder.Take(""));
  EXPECT_FALSE(holder.held());
}

}  // namespace
}  // namespace ostin
