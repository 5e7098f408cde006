#include "platform/elfcore.h"

#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/procfs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/paths.h"
#include "platform/testing/checkers.h"

namespace platform {
namespace {

class ScratchRoot {
 public:
  ScratchRoot() {
    char pattern[] = "/tmp/vesk-elfcore-XXXXXX";
    if (mkdtemp(pattern)) base_ = pattern;
    const char* old = getenv("VESK_HOME");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("VESK_HOME", (base_ + "/home").c_str(), 1);
  }
  ~ScratchRoot() {
    if (had_) setenv("VESK_HOME", old_.c_str(), 1);
    else unsetenv("VESK_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  const std::string& base() const { return base_; }

 private:
  std::string base_, old_;
  bool had_ = false;
};

mode_t ModeOf(const std::string& path) {
  struct stat facts;
  if (lstat(path.c_str(), &facts) != 0) return 0;
  return facts.st_mode & 07777;
}

TEST(PrivateTemporaryFolder, IsMadeForTheUserAlone) {
  ScratchRoot scratch;
  std::string folder;
  ASSERT_TRUE(PrivateTemporaryFolder(&folder));
  EXPECT_EQ(scratch.base() + "/home/tmp/", folder);
  EXPECT_EQ(0700u, ModeOf(folder));
  // A folder left open to others is closed again.
  chmod(folder.c_str(), 0777);
  ASSERT_TRUE(PrivateTemporaryFolder(&folder));
  EXPECT_EQ(0700u, ModeOf(folder));
}

TEST(PrivateTemporaryFolder, RefusesLinksAndFiles) {
  ScratchRoot scratch;
  const std::string home = scratch.base() + "/home";
  ASSERT_EQ(0, mkdir(home.c_str(), 0700));
  const std::string elsewhere = scratch.base() + "/elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
  ASSERT_EQ(0, symlink(elsewhere.c_str(), (home + "/tmp").c_str()));
  std::string folder;
  EXPECT_FALSE(PrivateTemporaryFolder(&folder));
  ASSERT_EQ(0, unlink((home + "/tmp").c_str()));
  std::ofstream(home + "/tmp") << "x";
  EXPECT_FALSE(PrivateTemporaryFolder(&folder));
}

TEST(CreatePrivateCoreFile, IsNewAndPrivate) {
  ScratchRoot scratch;
  const std::string path = scratch.base() + "/core";
  mode_t old_mask = umask(0);
  int fd = CreatePrivateCoreFile(path.c_str());
  umask(old_mask);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(0600u, ModeOf(path));
  EXPECT_LT(CreatePrivateCoreFile(path.c_str()), 0);  // never reopened
}


// Not in the race checker's build: the other thread is captured by a signal
// while it blocks in a system call (platform/testing/checkers.h).
#if defined(__x86_64__) && !defined(VESK_SIGNALS_HELD_IN_CALLS)
std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
T At(const std::vector<char>& data, size_t offset) {
  T value;
  memcpy(&value, data.data() + offset, sizeof(T));
  return value;
}

// The writer's output checked field by field: notes with the registers of
// this thread first and of every other thread after it, segments with
// contents holding their stacks, and the cap kept. The other thread is
// blocked in a system call and goes on afterwards.
TEST(WriteCore, DescribesEveryThreadWithinTheCap) {
  ScratchRoot scratch;
  // Room for the stacks and every loaded module's own memory (this binary
  // loads the desktop's, the camera graph's and the sound server's client
  // libraries), far below what the checked process maps.
  constexpr size_t kCap = 8u << 20;
  ASSERT_TRUE(PrepareCoreWriter(kCap));
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  std::atomic<pid_t> blocked_tid{0};
  std::thread blocked([&] {
    blocked_tid = static_cast<pid_t>(syscall(SYS_gettid));
    char byte = 0;
    while (read(pipe_fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
  });
  while (blocked_tid == 0) usleep(1000);
  usleep(20000);  // into its read

  const std::string path = scratch.base() + "/core";
  int fd = CreatePrivateCoreFile(path.c_str());
  ASSERT_GE(fd, 0);
  ucontext_t context;
  getcontext(&context);
  CoreThread thread;
  thread.thread_id = static_cast<pid_t>(syscall(SYS_gettid));
  thread.signal = 11;
  thread.context = &context;
  ASSERT_TRUE(WriteCore(fd, thread));
  close(fd);
  ASSERT_EQ(1, write(pipe_fds[1], "x", 1));
  blocked.join();
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  const std::vector<char> core = ReadAll(path);
  ASSERT_GT(core.size(), sizeof(Elf64_Ehdr));
  const Elf64_Ehdr ehdr = At<Elf64_Ehdr>(core, 0);
  EXPECT_EQ(0, memcmp(ehdr.e_ident, ELFMAG, SELFMAG));
  EXPECT_EQ(ET_CORE, ehdr.e_type);
  EXPECT_EQ(EM_X86_64, ehdr.e_machine);
  ASSERT_GT(ehdr.e_phnum, 1);

  struct Described {
    pid_t pid;
    short signal;
    uint64_t sp;
  };
  std::vector<Described> threads;
  std::vector<uint32_t> note_types;
  std::vector<Elf64_Phdr> loads;
  uint64_t contents = 0;
  for (int i = 0; i < ehdr.e_phnum; ++i) {
    const Elf64_Phdr ph =
        At<Elf64_Phdr>(core, ehdr.e_phoff + i * sizeof(Elf64_Phdr));
    ASSERT_LE(ph.p_offset + ph.p_filesz, core.size());
    if (ph.p_type == PT_NOTE) {
      size_t at = ph.p_offset;
      while (at + sizeof(Elf64_Nhdr) <= ph.p_offset + ph.p_filesz) {
        const Elf64_Nhdr nh = At<Elf64_Nhdr>(core, at);
        note_types.push_back(nh.n_type);
        if (nh.n_type == NT_PRSTATUS) {
          const size_t desc = at + sizeof(nh) + ((nh.n_namesz + 3) & ~3u);
          const size_t regs = desc + offsetof(elf_prstatus, pr_reg);
          threads.push_back(
              {At<pid_t>(core, desc + offsetof(elf_prstatus, pr_pid)),
               At<short>(core, desc + offsetof(elf_prstatus, pr_cursig)),
               At<uint64_t>(core, regs + 19 * 8)});  // rsp
        }
        at += sizeof(nh) + ((nh.n_namesz + 3) & ~3u) +
              ((nh.n_descsz + 3) & ~3u);
      }
    } else if (ph.p_type == PT_LOAD) {
      contents += ph.p_filesz;
      loads.push_back(ph);
    }
  }
  EXPECT_LE(contents, kCap);
  for (uint32_t type : {NT_PRSTATUS, NT_PRPSINFO, NT_AUXV, NT_FILE})
    EXPECT_NE(note_types.end(),
              std::find(note_types.begin(), note_types.end(), type))
        << type;
  EXPECT_EQ(std::count(note_types.begin(), note_types.end(), NT_PRSTATUS),
            std::count(note_types.begin(), note_types.end(), NT_FPREGSET));

  ASSERT_GE(threads.size(), 2u);
  EXPECT_EQ(thread.thread_id, threads[0].pid);
  EXPECT_EQ(11, threads[0].signal);
  EXPECT_EQ(static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RSP]),
            threads[0].sp);
  const auto other = std::find_if(
      threads.begin() + 1, threads.end(),
      [&](const Described& d) { return d.pid == blocked_tid; });
  ASSERT_NE(threads.end(), other);
  EXPECT_EQ(0, other->signal);
  // Each stack is written whole; the bytes at the stack pointer are those
  // that were in memory.
  for (const Described* d : {&threads[0], &*other}) {
    bool written = false;
    for (const Elf64_Phdr& ph : loads) {
      if (d->sp >= ph.p_vaddr && d->sp < ph.p_vaddr + ph.p_memsz)
        written = ph.p_filesz == ph.p_memsz;
    }
    EXPECT_TRUE(written) << d->pid;
  }
  // The dynamic section, relocated and then protected by the loader, is
  // carried with its bytes as they are in memory: a debugger finds the
  // loaded modules through it.
  const uint64_t dynamic = reinterpret_cast<uint64_t>(_DYNAMIC);
  bool dynamic_written = false;
  for (const Elf64_Phdr& ph : loads) {
    if (dynamic >= ph.p_vaddr && dynamic < ph.p_vaddr + ph.p_memsz &&
        ph.p_filesz == ph.p_memsz)
      dynamic_written = memcmp(core.data() + ph.p_offset + (dynamic - ph.p_vaddr),
                               _DYNAMIC, sizeof(_DYNAMIC[0])) == 0;
  }
  EXPECT_TRUE(dynamic_written);
  for (const Elf64_Phdr& ph : loads) {
    const uint64_t sp = threads[0].sp;
    if (sp >= ph.p_vaddr && sp < ph.p_vaddr + ph.p_memsz) {
      EXPECT_EQ(0, memcmp(core.data() + ph.p_offset + (sp - ph.p_vaddr),
                          reinterpret_cast<const void*>(sp), 8));
    }
  }
  PrepareCoreWriter(kDefaultCoreContentCap);
}
#endif

TEST(WriteCore, FailsOnABadDescriptor) {
  ASSERT_TRUE(PrepareCoreWriter());
  ucontext_t context;
  getcontext(&context);
  CoreThread thread;
  thread.context = &context;
  EXPECT_FALSE(WriteCore(-1, thread));
  int fd = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(WriteCore(fd, thread));  // not writable
  close(fd);
}

}  // namespace
}  // namespace platform
