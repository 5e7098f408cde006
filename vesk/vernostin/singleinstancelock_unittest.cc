#include "vesk/vernostin/singleinstancelock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "vesk/vernostin/scratchhome_testutil.h"

namespace ostin {
namespace {

using testing_util::ScratchHome;

// Whether a fresh process (of the same user and root) gets the lock.
bool ChildAcquires(const std::string& suffix) {
  pid_t child = fork();
  if (child == 0) _exit(TryAcquireSingleInstance(suffix) ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

TEST(SingleInstanceLockTest, LockFileIsPrivate) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  umask(0);  // a permissive umask must not widen the file
  std::unique_ptr<SingleInstanceLock> lock = TryAcquireSingleInstance("");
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
  EXPECT_NE(0u, ModeOf(home.home() + "/vesk/lock/oveskPlugin_.._.._escape" +
                       platform::InstanceLock::CurrentUserName() + ".lock"));
}

TEST(SingleInstanceLockTest, UnusableLockFolderCountsAsHeldElsewhere) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  // A file where the folder should be.
  ASSERT_EQ(0, mkdir(home.home().c_str(), 0700));
  ASSERT_EQ(0, mkdir((home.home() + "/vesk").c_str(), 0700));
  FILE* f = fopen((home.home() + "/vesk/lock").c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  SingleInstanceLock lock("");
  EXPECT_FALSE(lock.Acquire(0));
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
  EXPECT_FALSE(holder.Take(""));
  EXPECT_FALSE(holder.held());
}

}  // namespace
}  // namespace ostin
