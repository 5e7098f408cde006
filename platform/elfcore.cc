#include "platform/elfcore.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <time.h>
#include <sys/mman.h>
#include <sys/procfs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <asm/prctl.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/paths.h"

namespace platform {

namespace {

// Room reserved at preparation. The maps text of a large process (a
// sanitizer build included) stays well below these.
constexpr size_t kMapsTextCap = 1u << 20;
constexpr size_t kMaxMappings = 8192;
constexpr size_t kNotesCap = 512u << 10;
constexpr size_t kAuxvCap = 4096;
constexpr size_t kWriteChunk = 1u << 20;

struct Mapping {
  uint64_t start;
  uint64_t end;
  uint64_t offset;   // in the mapped file
  uint32_t flags;    // PF_R / PF_W / PF_X
  uint32_t name_at;  // into the maps text; name_length 0 when anonymous
  uint32_t name_length;
  uint32_t rank;     // order of the content budget (lower first)
  uint64_t skip;     // a stack's unused bottom, described without contents
  uint64_t content;  // bytes of contents written (0, or all after |skip|)
};

// Threads other than the described one, stopped in the capture signal's
// handler while the core is written.
constexpr size_t kMaxOtherThreads = 512;
// The capture signal: this many above the first real-time signal the C
// library leaves to programs.
constexpr int kCaptureSignalOffset = 2;
// A thread answers within this time or is left out (it may have the signal
// blocked, or be stopped).
constexpr int64_t kCaptureWaitNanos = 500 * 1000 * 1000;
// A captured thread goes on by itself after this, should the writer never
// release it.
constexpr int64_t kCaptureHoldNanos = 30ll * 1000 * 1000 * 1000;

enum SlotState : int { kSlotFree = 0, kSlotAsked, kSlotCaptured, kSlotLeft };

struct ThreadSlot {
  std::atomic<int> state;
  std::atomic<pid_t> tid;
#if defined(__x86_64__)
  greg_t gregs[NGREG];
  uint64_t fs_base;
  uint64_t gs_base;
  unsigned char fpregs[512];
  bool has_fp;
#endif
};

// One region reserved by PrepareCoreWriter, never freed.
struct Workspace {
  ThreadSlot threads[kMaxOtherThreads];
  size_t thread_count;
  char maps_text[kMapsTextCap];
  Mapping mappings[kMaxMappings];
  uint32_t order[kMaxMappings];
  char notes[kNotesCap];
  char auxv[kAuxvCap];
  char zeros[4096];
};

std::atomic<Workspace*> g_workspace{nullptr};
int g_capture_signal = 0;
std::atomic<bool> g_capturing{false};
std::atomic<int> g_release{0};
std::atomic<size_t> g_content_cap{kDefaultCoreContentCap};
size_t g_page_size = 4096;

// ---- async-signal-safe helpers -------------------------------------------

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads a whole small file (up to |cap| bytes); the count read, or -1.
ssize_t ReadFileInto(const char* path, char* buffer, size_t cap) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t total = 0;
  while (total < cap) {
    ssize_t n = read(fd, buffer + total, cap - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  close(fd);
  return static_cast<ssize_t>(total);
}

bool ParseHex(const char*& p, const char* end, uint64_t* value) {
  uint64_t v = 0;
  const char* start = p;
  while (p < end) {
    char c = *p;
    uint64_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint64_t>(c - 'a' + 10);
    else break;
    v = (v << 4) | digit;
    ++p;
  }
  *value = v;
  return p != start;
}

void SkipBlanks(const char*& p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
}

void SkipField(const char*& p, const char* end) {
  while (p < end && *p != ' ' && *p != '\t' && *p != '\n') ++p;
}

bool NameIs(const Workspace& w, const Mapping& m, const char* text) {
  size_t length = strlen(text);
  return m.name_length == length &&
         memcmp(w.maps_text + m.name_at, text, length) == 0;
}

bool IsFileBacked(const Workspace& w, const Mapping& m) {
  return m.name_length > 0 && w.maps_text[m.name_at] == '/';
}

// Parses "start-end perms offset dev inode [name]" lines. Returns the count
// of mappings kept.
size_t ParseMaps(Workspace& w, size_t text_length) {
  size_t count = 0;
  const char* p = w.maps_text;
  const char* end = w.maps_text + text_length;
  while (p < end && count < kMaxMappings) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n') ++line_end;
    Mapping m = {};
    const char* q = p;
    bool ok = ParseHex(q, line_end, &m.start) && q < line_end && *q == '-';
    if (ok) {
      ++q;
      ok = ParseHex(q, line_end, &m.end) && m.end > m.start;
    }
    if (ok) {
      SkipBlanks(q, line_end);
      ok = line_end - q >= 4;
    }
    bool readable = false;
    if (ok) {
      readable = q[0] == 'r';
      m.flags = (q[0] == 'r' ? PF_R : 0) | (q[1] == 'w' ? PF_W : 0) |
                (q[2] == 'x' ? PF_X : 0);
      SkipField(q, line_end);
      SkipBlanks(q, line_end);
      ok = ParseHex(q, line_end, &m.offset);
    }
    if (ok) {
      SkipBlanks(q, line_end);
      SkipField(q, line_end);  // device
      SkipBlanks(q, line_end);
      SkipField(q, line_end);  // inode
      SkipBlanks(q, line_end);
      m.name_at = static_cast<uint32_t>(q - w.maps_text);
      m.name_length = static_cast<uint32_t>(line_end - q);
      // A file deleted since it was mapped keeps its name with a suffix.
      const char kDeleted[] = " (deleted)";
      const uint32_t suffix = sizeof(kDeleted) - 1;
      if (m.name_length > suffix &&
          memcmp(line_end - suffix, kDeleted, suffix) == 0)
        m.name_length -= suffix;
    }
    // Unreadable mappings (guard pages) have nothing to give; the kernel's
    // time pages and the legacy system-call page cannot be read at all.
    if (ok && readable && !NameIs(w, m, "[vvar]") &&
        !NameIs(w, m, "[vvar_vclock]") && !NameIs(w, m, "[vsyscall]"))
      w.mappings[count++] = m;
    p = line_end < end ? line_end + 1 : end;
  }
  return count;
}

int64_t NowNanos() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void PauseNanos(int64_t nanos) {
  timespec pause = {0, static_cast<long>(nanos)};
  nanosleep(&pause, nullptr);
}

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Runs on each asked thread: stores its registers, then holds it (its stack
// unchanged) until the writer is done.
void OnCaptureSignal(int, siginfo_t* info, void* ucontext) {
  Workspace* w = g_workspace.load(std::memory_order_acquire);
  if (!w || !info || info->si_code != SI_TKILL || info->si_pid != getpid())
    return;
  const int saved_errno = errno;
  const pid_t self = CurrentTid();
  for (size_t i = 0; i < kMaxOtherThreads; ++i) {
    ThreadSlot& slot = w->threads[i];
    if (slot.state.load(std::memory_order_acquire) != kSlotAsked ||
        slot.tid.load(std::memory_order_relaxed) != self)
      continue;
#if defined(__x86_64__)
    const ucontext_t* context = static_cast<const ucontext_t*>(ucontext);
    memcpy(slot.gregs, context->uc_mcontext.gregs, sizeof(slot.gregs));
    slot.has_fp = context->uc_mcontext.fpregs != nullptr;
    if (slot.has_fp)
      memcpy(slot.fpregs, context->uc_mcontext.fpregs, sizeof(slot.fpregs));
    unsigned long base = 0;
    slot.fs_base = syscall(SYS_arch_prctl, ARCH_GET_FS, &base) == 0 ? base : 0;
    base = 0;
    slot.gs_base = syscall(SYS_arch_prctl, ARCH_GET_GS, &base) == 0 ? base : 0;
#else
    (void)ucontext;
#endif
    slot.state.store(kSlotCaptured, std::memory_order_release);
    const int64_t until = NowNanos() + kCaptureHoldNanos;
    while (g_release.load(std::memory_order_acquire) == 0 &&
           NowNanos() < until) {
      timespec wait = {0, 100 * 1000 * 1000};
      syscall(SYS_futex, reinterpret_cast<int*>(&g_release),
              FUTEX_WAIT_PRIVATE, 0, &wait, nullptr, 0);
    }
    slot.state.store(kSlotLeft, std::memory_order_release);
    break;
  }
  errno = saved_errno;
}

// Whether |tid| blocks |signal| (its mask in /proc/self/task/<tid>/status).
bool BlocksSignal(pid_t tid, int signal) {
  char path[64] = "/proc/self/task/";
  size_t at = strlen(path);
  char digits[16];
  size_t n = 0;
  for (uint32_t v = static_cast<uint32_t>(tid); v > 0 || n == 0; v /= 10)
    digits[n++] = static_cast<char>('0' + v % 10);
  while (n > 0) path[at++] = digits[--n];
  memcpy(path + at, "/status", 8);
  char text[2048];
  const ssize_t length = ReadFileInto(path, text, sizeof(text) - 1);
  if (length <= 0) return false;
  const char* end = text + length;
  for (const char* p = text; p + 8 < end; ++p) {
    if ((p == text || p[-1] == '\n') && memcmp(p, "SigBlk:", 7) == 0) {
      p += 7;
      SkipBlanks(p, end);
      uint64_t mask = 0;
      return ParseHex(p, end, &mask) && (mask >> (signal - 1)) & 1;
    }
  }
  return false;
}

// Asks every other thread of the process for its registers and waits for
// the answers. False when the capture cannot run (no signal, or another
// thread's core is being written: that one describes the threads).
bool CaptureOtherThreads(Workspace& w) {
  if (g_capture_signal == 0 || g_capturing.exchange(true)) return false;
  w.thread_count = 0;
  g_release.store(0, std::memory_order_release);
  const pid_t self = CurrentTid();
  const pid_t pid = getpid();
  int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    char buffer[4096];
    for (;;) {
      const long got = syscall(SYS_getdents64, dir, buffer, sizeof(buffer));
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const char* entry = buffer + at;
        uint16_t record = 0;
        memcpy(&record, entry + 16, sizeof(record));  // d_reclen
        const char* name = entry + 19;                 // d_name
        at += record;
        if (record == 0) break;
        uint32_t tid = 0;
        bool digits = *name != 0;
        for (const char* c = name; *c; ++c) {
          if (*c < '0' || *c > '9') { digits = false; break; }
          tid = tid * 10 + static_cast<uint32_t>(*c - '0');
        }
        if (!digits || static_cast<pid_t>(tid) == self ||
            w.thread_count >= kMaxOtherThreads ||
            BlocksSignal(static_cast<pid_t>(tid), g_capture_signal))
          continue;
        ThreadSlot& slot = w.threads[w.thread_count];
        slot.tid.store(static_cast<pid_t>(tid), std::memory_order_relaxed);
        slot.state.store(kSlotAsked, std::memory_order_release);
        if (syscall(SYS_tgkill, pid, tid, g_capture_signal) == 0)
          ++w.thread_count;
        else
          slot.state.store(kSlotFree, std::memory_order_release);
      }
    }
    close(dir);
  }
  const int64_t until = NowNanos() + kCaptureWaitNanos;
  for (;;) {
    bool waiting = false;
    for (size_t i = 0; i < w.thread_count; ++i)
      waiting |= w.threads[i].state.load(std::memory_order_acquire) == kSlotAsked;
    if (!waiting || NowNanos() >= until) break;
    PauseNanos(1000 * 1000);
  }
  return true;
}

bool IsCaptured(const ThreadSlot& slot) {
  return slot.state.load(std::memory_order_acquire) == kSlotCaptured;
}

// Lets the captured threads go on and waits briefly until they have left
// the handler.
void ReleaseOtherThreads(Workspace& w) {
  for (size_t i = 0; i < w.thread_count; ++i) {
    int asked = kSlotAsked;
    // A thread that never answered is no longer expected.
    w.threads[i].state.compare_exchange_strong(asked, kSlotFree);
  }
  g_release.store(1, std::memory_order_release);
  syscall(SYS_futex, reinterpret_cast<int*>(&g_release), FUTEX_WAKE_PRIVATE,
          INT32_MAX, nullptr, nullptr, 0);
  const int64_t until = NowNanos() + 100 * 1000 * 1000;
  for (size_t i = 0; i < w.thread_count; ++i) {
    while (w.threads[i].state.load(std::memory_order_acquire) ==
               kSlotCaptured &&
           NowNanos() < until)
      PauseNanos(100 * 1000);
    w.threads[i].state.store(kSlotFree, std::memory_order_release);
  }
  w.thread_count = 0;
  g_capturing.store(false);
}

// Budget order: the threads' stacks, then the modules' own memory (their
// relocated read-only pages, their data and zeroed data), then other
// writable memory, then private read-only memory, then read-only file
// contents.
// The lowest stack pointer of a described thread inside |m|, or 0.
uint64_t LowestStackPointer(const Workspace& w, size_t others,
                            const Mapping& m, uint64_t stack_pointer) {
  uint64_t lowest = 0;
  auto consider = [&](uint64_t sp) {
    if (sp >= m.start && sp < m.end && (lowest == 0 || sp < lowest))
      lowest = sp;
  };
  consider(stack_pointer);
#if defined(__x86_64__)
  for (size_t i = 0; i < others; ++i) {
    if (IsCaptured(w.threads[i]))
      consider(static_cast<uint64_t>(w.threads[i].gregs[REG_RSP]));
  }
#endif
  return lowest;
}

// A module's read-only pages that the loader wrote before protecting them
// (relocations, and the dynamic section where the debugger finds the list of
// loaded modules): the read-only mapping of a file right below a writable
// mapping of the same file. Its contents differ from the file's, so the
// core must carry them.
bool IsRelocatedReadOnly(const Workspace& w, size_t i, size_t count) {
  const Mapping& m = w.mappings[i];
  if ((m.flags & PF_W) || !IsFileBacked(w, m) || i + 1 >= count) return false;
  const Mapping& next = w.mappings[i + 1];
  return (next.flags & PF_W) && next.start == m.end &&
         next.name_length == m.name_length &&
         memcmp(w.maps_text + next.name_at, w.maps_text + m.name_at,
                m.name_length) == 0;
}

void RankMappings(Workspace& w, size_t count, size_t others,
                  uint64_t stack_pointer) {
  for (size_t i = 0; i < count; ++i) {
    Mapping& m = w.mappings[i];
    const uint64_t sp = LowestStackPointer(w, others, m, stack_pointer);
    m.skip = 0;
    if (sp != 0) {
      // A stack grows down: what is in use lies above its pointer (and the
      // red zone below it).
      const uint64_t used = sp - m.start > 128 ? sp - 128 : m.start;
      m.skip = used / g_page_size * g_page_size - m.start;
      m.rank = 0;
    } else if (IsRelocatedReadOnly(w, i, count) ||
               ((m.flags & PF_W) &&
                (IsFileBacked(w, m) ||
                 (i > 0 && IsFileBacked(w, w.mappings[i - 1]) &&
                  w.mappings[i - 1].end == m.start)))) {
      // The modules' own memory: what the loader wrote, their data and the
      // zeroed memory right behind it.
      m.rank = 1;
    } else if (m.flags & PF_W) {
      m.rank = 2;
    } else if (!IsFileBacked(w, m)) {
      m.rank = 3;
    } else {
      m.rank = 4;
    }
    w.order[i] = static_cast<uint32_t>(i);
  }
  // Shell sort of the indices by (rank, size): no allocation.
  auto before = [&w](uint32_t a, uint32_t b) {
    const Mapping& x = w.mappings[a];
    const Mapping& y = w.mappings[b];
    if (x.rank != y.rank) return x.rank < y.rank;
    return x.end - x.start - x.skip < y.end - y.start - y.skip;
  };
  for (size_t gap = count / 2; gap > 0; gap /= 2) {
    for (size_t i = gap; i < count; ++i) {
      uint32_t value = w.order[i];
      size_t j = i;
      while (j >= gap && before(value, w.order[j - gap])) {
        w.order[j] = w.order[j - gap];
        j -= gap;
      }
      w.order[j] = value;
    }
  }
  uint64_t left = g_content_cap.load(std::memory_order_relaxed);
  for (size_t k = 0; k < count; ++k) {
    Mapping& m = w.mappings[w.order[k]];
    const uint64_t size = m.end - m.start - m.skip;
    if (size <= left) {
      m.content = size;
      left -= size;
    } else {
      m.content = 0;
    }
  }
}

// Appends one note; false when the notes buffer is full.
bool AddNote(char* notes, size_t* used, uint32_t type, const char* name,
             const void* desc, size_t desc_size) {
  const uint32_t name_size = static_cast<uint32_t>(strlen(name) + 1);
  const size_t name_padded = (name_size + 3u) & ~size_t{3};
  const size_t desc_padded = (desc_size + 3u) & ~size_t{3};
  const size_t need = sizeof(Elf64_Nhdr) + name_padded + desc_padded;
  if (*used + need > kNotesCap) return false;
  Elf64_Nhdr header;
  header.n_namesz = name_size;
  header.n_descsz = static_cast<uint32_t>(desc_size);
  header.n_type = type;
  char* out = notes + *used;
  memset(out, 0, need);
  memcpy(out, &header, sizeof(header));
  memcpy(out + sizeof(header), name, name_size);
  if (desc_size) memcpy(out + sizeof(header) + name_padded, desc, desc_size);
  *used += need;
  return true;
}

#if defined(__x86_64__)

void FillRegisters(const greg_t* g, uint64_t fs_base, uint64_t gs_base,
                   user_regs_struct* regs) {
  memset(regs, 0, sizeof(*regs));
  regs->r15 = static_cast<unsigned long>(g[REG_R15]);
  regs->r14 = static_cast<unsigned long>(g[REG_R14]);
  regs->r13 = static_cast<unsigned long>(g[REG_R13]);
  regs->r12 = static_cast<unsigned long>(g[REG_R12]);
  regs->rbp = static_cast<unsigned long>(g[REG_RBP]);
  regs->rbx = static_cast<unsigned long>(g[REG_RBX]);
  regs->r11 = static_cast<unsigned long>(g[REG_R11]);
  regs->r10 = static_cast<unsigned long>(g[REG_R10]);
  regs->r9 = static_cast<unsigned long>(g[REG_R9]);
  regs->r8 = static_cast<unsigned long>(g[REG_R8]);
  regs->rax = static_cast<unsigned long>(g[REG_RAX]);
  regs->rcx = static_cast<unsigned long>(g[REG_RCX]);
  regs->rdx = static_cast<unsigned long>(g[REG_RDX]);
  regs->rsi = static_cast<unsigned long>(g[REG_RSI]);
  regs->rdi = static_cast<unsigned long>(g[REG_RDI]);
  regs->orig_rax = ~0ul;  // not inside a system call
  regs->rip = static_cast<unsigned long>(g[REG_RIP]);
  regs->eflags = static_cast<unsigned long>(g[REG_EFL]);
  regs->rsp = static_cast<unsigned long>(g[REG_RSP]);
  const unsigned long segments = static_cast<unsigned long>(g[REG_CSGSFS]);
  regs->cs = segments & 0xffff;
  regs->gs = (segments >> 16) & 0xffff;
  regs->fs = (segments >> 32) & 0xffff;
  regs->ss = (segments >> 48) & 0xffff;
  if (regs->cs == 0) regs->cs = 0x33;  // the user code segment
  if (regs->ss == 0) regs->ss = 0x2b;  // the user data segment
  regs->fs_base = fs_base;
  regs->gs_base = gs_base;
}

// The registers of the described thread. The thread pointer is not in the
// context; it is the calling thread's, which is the thread described.
void FillRegisters(const CoreThread& thread, user_regs_struct* regs) {
  unsigned long fs = 0;
  unsigned long gs = 0;
  if (syscall(SYS_arch_prctl, ARCH_GET_FS, &fs) != 0) fs = 0;
  if (syscall(SYS_arch_prctl, ARCH_GET_GS, &gs) != 0) gs = 0;
  FillRegisters(thread.context->uc_mcontext.gregs, fs, gs, regs);
}

uint64_t StackPointer(const CoreThread& thread) {
  return static_cast<uint64_t>(thread.context->uc_mcontext.gregs[REG_RSP]);
}

constexpr uint16_t kMachine = EM_X86_64;

#endif  // __x86_64__

// Copies a text file's start into |out| (|size| bytes, NUL-padded),
// turning NULs and the final line feed into blanks or the end.
void ReadText(const char* path, char* out, size_t size, bool args) {
  memset(out, 0, size);
  char buffer[256];
  ssize_t n = ReadFileInto(path, buffer, sizeof(buffer));
  if (n <= 0) return;
  size_t length = static_cast<size_t>(n);
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == 0))
    --length;
  if (length > size - 1) length = size - 1;
  for (size_t i = 0; i < length; ++i)
    out[i] = (args && buffer[i] == 0) ? ' ' : buffer[i];
}

size_t BuildNotes(Workspace& w, size_t count, size_t others,
                  const CoreThread& thread) {
  size_t used = 0;
#if defined(__x86_64__)
  elf_prstatus status;
  memset(&status, 0, sizeof(status));
  status.pr_info.si_signo = thread.signal;
  status.pr_info.si_code = thread.code;
  status.pr_cursig = static_cast<short>(thread.signal);
  status.pr_pid = thread.thread_id;
  status.pr_ppid = getppid();
  status.pr_pgrp = getpgrp();
  status.pr_sid = getsid(0);
  user_regs_struct regs;
  FillRegisters(thread, &regs);
  static_assert(sizeof(regs) == sizeof(status.pr_reg), "register layout");
  memcpy(&status.pr_reg, &regs, sizeof(regs));
  const bool has_fp = thread.context->uc_mcontext.fpregs != nullptr;
  status.pr_fpvalid = has_fp ? 1 : 0;
  AddNote(w.notes, &used, NT_PRSTATUS, "CORE", &status, sizeof(status));

  elf_prpsinfo info;
  memset(&info, 0, sizeof(info));
  info.pr_sname = 'R';
  info.pr_uid = getuid();
  info.pr_gid = getgid();
  info.pr_pid = getpid();
  info.pr_ppid = getppid();
  info.pr_pgrp = getpgrp();
  info.pr_sid = getsid(0);
  ReadText("/proc/self/comm", info.pr_fname, sizeof(info.pr_fname), false);
  ReadText("/proc/self/cmdline", info.pr_psargs, sizeof(info.pr_psargs), true);
  AddNote(w.notes, &used, NT_PRPSINFO, "CORE", &info, sizeof(info));

  if (has_fp) {
    static_assert(sizeof(user_fpregs_struct) == 512, "fxsave layout");
    AddNote(w.notes, &used, NT_FPREGSET, "CORE",
            thread.context->uc_mcontext.fpregs, sizeof(user_fpregs_struct));
  }
#endif
  ssize_t auxv = ReadFileInto("/proc/self/auxv", w.auxv, kAuxvCap);
  if (auxv > 0)
    AddNote(w.notes, &used, NT_AUXV, "CORE", w.auxv, static_cast<size_t>(auxv));

  // NT_FILE: count, page size, (start, end, page offset) per file mapping,
  // then the names. Built in place at the end of the notes.
  size_t files = 0;
  for (size_t i = 0; i < count; ++i)
    if (IsFileBacked(w, w.mappings[i])) ++files;
  const size_t header = sizeof(Elf64_Nhdr) + 8;  // "CORE\0" padded to 8
  size_t desc = 16 + files * 24;
  for (size_t i = 0; i < count; ++i)
    if (IsFileBacked(w, w.mappings[i])) desc += w.mappings[i].name_length + 1;
  const size_t total = header + ((desc + 3) & ~size_t{3});
  if (files > 0 && used + total <= kNotesCap) {
    char* out = w.notes + used;
    memset(out, 0, total);
    Elf64_Nhdr h;
    h.n_namesz = 5;
    h.n_descsz = static_cast<uint32_t>(desc);
    h.n_type = NT_FILE;
    memcpy(out, &h, sizeof(h));
    memcpy(out + sizeof(h), "CORE", 5);
    // Notes are only 4-byte aligned: the numbers are copied in.
    char* numbers = out + header;
    auto put = [&numbers](uint64_t value) {
      memcpy(numbers, &value, sizeof(value));
      numbers += sizeof(value);
    };
    put(files);
    put(g_page_size);
    char* names = out + header + 16 + files * 24;
    for (size_t i = 0; i < count; ++i) {
      const Mapping& m = w.mappings[i];
      if (!IsFileBacked(w, m)) continue;
      put(m.start);
      put(m.end);
      put(m.offset / g_page_size);
      memcpy(names, w.maps_text + m.name_at, m.name_length);
      names += m.name_length + 1;
    }
    used += total;
  }
#if defined(__x86_64__)
  // The other threads, each its registers and then its floating-point
  // state, as a debugger pairs them.
  for (size_t i = 0; i < others; ++i) {
    const ThreadSlot& slot = w.threads[i];
    if (!IsCaptured(slot)) continue;
    elf_prstatus other;
    memset(&other, 0, sizeof(other));
    other.pr_pid = slot.tid.load(std::memory_order_relaxed);
    other.pr_ppid = status.pr_ppid;
    other.pr_pgrp = status.pr_pgrp;
    other.pr_sid = status.pr_sid;
    user_regs_struct other_regs;
    FillRegisters(slot.gregs, slot.fs_base, slot.gs_base, &other_regs);
    memcpy(&other.pr_reg, &other_regs, sizeof(other_regs));
    other.pr_fpvalid = slot.has_fp ? 1 : 0;
    if (!AddNote(w.notes, &used, NT_PRSTATUS, "CORE", &other, sizeof(other)))
      break;
    if (slot.has_fp)
      AddNote(w.notes, &used, NT_FPREGSET, "CORE", slot.fpregs,
              sizeof(slot.fpregs));
  }
#endif
  return used;
}

// Writes |size| bytes of this process's memory at |address|. The kernel
// copies from the address itself, so an unreadable page gives EFAULT (never
// a fault in here); such pages are written as zeros. The system call is made
// directly: memory checkers that wrap write() would take the copy of memory
// they guard (their own red zones included) for a program error.
bool WriteMemory(int fd, const Workspace& w, uint64_t address, uint64_t size) {
  while (size > 0) {
    size_t step = size < kWriteChunk ? static_cast<size_t>(size) : kWriteChunk;
    ssize_t n = syscall(SYS_write, fd, reinterpret_cast<const void*>(address),
                        step);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EFAULT) return false;
      // Skip to the end of the bad page.
      uint64_t next = (address / g_page_size + 1) * g_page_size;
      uint64_t skip = next - address;
      if (skip > size) skip = size;
      uint64_t left = skip;
      while (left > 0) {
        size_t zero = left < sizeof(w.zeros) ? static_cast<size_t>(left)
                                              : sizeof(w.zeros);
        if (!WriteAll(fd, w.zeros, zero)) return false;
        left -= zero;
      }
      address += skip;
      size -= skip;
      continue;
    }
    address += static_cast<uint64_t>(n);
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

bool PrepareCoreWriter(size_t content_cap) {
  g_content_cap.store(content_cap, std::memory_order_relaxed);
  if (g_workspace.load(std::memory_order_acquire)) return true;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) g_page_size = static_cast<size_t>(page);
  void* memory = mmap(nullptr, sizeof(Workspace), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  // Zero pages from mmap: the zero buffer needs no initialisation.
  Workspace* expected = nullptr;
  if (!g_workspace.compare_exchange_strong(
          expected, static_cast<Workspace*>(memory),
          std::memory_order_acq_rel)) {
    munmap(memory, sizeof(Workspace));
    return true;
  }
  // The signal that asks each other thread for its registers.
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = OnCaptureSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  const int signal = SIGRTMIN + kCaptureSignalOffset;
  if (signal <= SIGRTMAX && sigaction(signal, &action, nullptr) == 0)
    g_capture_signal = signal;
  return true;
}

namespace {

bool WriteCoreOfThreads(int fd, const CoreThread& thread, bool others) {
#if !defined(__x86_64__)
  (void)fd;
  (void)thread;
  (void)others;
  errno = ENOSYS;
  return false;
#else
  Workspace* w = g_workspace.load(std::memory_order_acquire);
  if (!w || !thread.context || fd < 0) {
    errno = EINVAL;
    return false;
  }
  ssize_t text = ReadFileInto("/proc/self/maps", w->maps_text, kMapsTextCap);
  if (text < 0) return false;
  size_t text_length = static_cast<size_t>(text);
  if (text_length == kMapsTextCap) {
    // Keep whole lines only.
    while (text_length > 0 && w->maps_text[text_length - 1] != '\n')
      --text_length;
  }
  const size_t count = ParseMaps(*w, text_length);
  const size_t others_count = others ? w->thread_count : 0;
  RankMappings(*w, count, others_count, StackPointer(thread));
  const size_t notes_size = BuildNotes(*w, count, others_count, thread);

  // A stack written from its pointer up takes two segments.
  size_t segments = count;
  for (size_t i = 0; i < count; ++i)
    if (w->mappings[i].skip && w->mappings[i].content) ++segments;
  const size_t headers =
      sizeof(Elf64_Ehdr) + (segments + 1) * sizeof(Elf64_Phdr);
  Elf64_Ehdr ehdr;
  memset(&ehdr, 0, sizeof(ehdr));
  memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
  ehdr.e_ident[EI_CLASS] = ELFCLASS64;
  ehdr.e_ident[EI_DATA] = ELFDATA2LSB;
  ehdr.e_ident[EI_VERSION] = EV_CURRENT;
  ehdr.e_ident[EI_OSABI] = ELFOSABI_NONE;
  ehdr.e_type = ET_CORE;
  ehdr.e_machine = kMachine;
  ehdr.e_version = EV_CURRENT;
  ehdr.e_phoff = sizeof(Elf64_Ehdr);
  ehdr.e_ehsize = sizeof(Elf64_Ehdr);
  ehdr.e_phentsize = sizeof(Elf64_Phdr);
  static_assert(2 * kMaxMappings + 1 < PN_XNUM,
                "program headers fit e_phnum");
  ehdr.e_phnum = static_cast<Elf64_Half>(segments + 1);
  if (!WriteAll(fd, &ehdr, sizeof(ehdr))) return false;

  Elf64_Phdr note;
  memset(&note, 0, sizeof(note));
  note.p_type = PT_NOTE;
  note.p_offset = headers;
  note.p_filesz = notes_size;
  note.p_align = 4;
  if (!WriteAll(fd, &note, sizeof(note))) return false;

  uint64_t offset = (headers + notes_size + g_page_size - 1) /
                    g_page_size * g_page_size;
  for (size_t i = 0; i < count; ++i) {
    const Mapping& m = w->mappings[i];
    Elf64_Phdr load;
    memset(&load, 0, sizeof(load));
    load.p_type = PT_LOAD;
    load.p_flags = m.flags;
    load.p_offset = offset;
    load.p_vaddr = m.start;
    load.p_filesz = 0;
    load.p_memsz = m.end - m.start;
    load.p_align = g_page_size;
    if (m.skip && m.content) {
      load.p_memsz = m.skip;
      if (!WriteAll(fd, &load, sizeof(load))) return false;
      load.p_vaddr = m.start + m.skip;
      load.p_memsz = m.end - m.start - m.skip;
    }
    load.p_filesz = m.content;
    if (!WriteAll(fd, &load, sizeof(load))) return false;
    offset += m.content;
  }
  if (!WriteAll(fd, w->notes, notes_size)) return false;
  // Pad to the first segment's page.
  uint64_t position = headers + notes_size;
  uint64_t first = (position + g_page_size - 1) / g_page_size * g_page_size;
  while (position < first) {
    size_t step = first - position < sizeof(w->zeros)
                      ? static_cast<size_t>(first - position)
                      : sizeof(w->zeros);
    if (!WriteAll(fd, w->zeros, step)) return false;
    position += step;
  }
  for (size_t i = 0; i < count; ++i) {
    const Mapping& m = w->mappings[i];
    if (m.content && !WriteMemory(fd, *w, m.start + m.skip, m.content))
      return false;
  }
  return true;
#endif
}

}  // namespace

bool WriteCore(int fd, const CoreThread& thread) {
  Workspace* w = g_workspace.load(std::memory_order_acquire);
  const bool captured =
      w && thread.context && fd >= 0 && CaptureOtherThreads(*w);
  const bool written = WriteCoreOfThreads(fd, thread, captured);
  const int saved_errno = errno;
  if (captured) ReleaseOtherThreads(*w);
  errno = saved_errno;
  return written;
}

int CreatePrivateCoreFile(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
  if (fd < 0) return -1;
  // The umask can only take bits away, but be exact about it.
  fchmod(fd, S_IRUSR | S_IWUSR);
  return fd;
}

}  // namespace platform
