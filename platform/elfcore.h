// A core file of the running process in the ELF format that debuggers open
// with the program: the registers of the described thread and then of every
// other thread (NT_PRSTATUS, NT_FPREGSET each),
// the process description (NT_PRPSINFO), the auxiliary vector (NT_AUXV), the
// mapped files (NT_FILE) and one PT_LOAD segment per readable mapping of
// /proc/self/maps. The contents of the mappings are written up to a total
// cap: the faulting thread's stack first, then the modules' own memory
// (the read-only pages the loader wrote, such as the dynamic section that
// leads a debugger to the modules, and their data), then other writable and
// private memory (smallest mappings first within each), then read-only file
// contents that a debugger can also take from the files themselves; a mapping beyond the cap is
// still described, with no contents. Stacks are written from the thread's
// stack pointer up.
//
// The other threads are asked for their registers with a real-time signal
// whose handler PrepareCoreWriter installs; each stores them and waits in
// the handler, its stack unchanged, until the core is written (a thread
// that blocks the signal or does not answer within half a second is left
// out).
//
// Writing is async-signal-safe (open, read, pread, write, close, no
// allocation): every buffer is reserved by PrepareCoreWriter, which must run
// first, in normal context (at start-up).
#ifndef PLATFORM_ELFCORE_H_
#define PLATFORM_ELFCORE_H_

#include <sys/types.h>
#include <ucontext.h>

#include <cstddef>
#include <string>

namespace platform {

// The default cap on the bytes of memory contents in one core file.
inline constexpr size_t kDefaultCoreContentCap = 64u << 20;

// Reserves the writer's buffers and installs the capture signal's handler.
// Again later only changes the cap. False when the memory cannot be
// reserved.
bool PrepareCoreWriter(size_t content_cap = kDefaultCoreContentCap);

// The thread the core describes first (a debugger's current thread).
struct CoreThread {
  pid_t thread_id = 0;
  int signal = 0;          // 0 when the core is written without a fault
  int code = 0;            // si_code
  const void* address = nullptr;
  const ucontext_t* context = nullptr;  // must not be null
};

// Writes the core to |fd| (open for writing, at offset 0). False, with
// errno set, when the writer was not prepared, the architecture is not
// supported, or a write fails. Async-signal-safe.
bool WriteCore(int fd, const CoreThread& thread);

// Creates |path| as a new file readable and writable by its owner only
// (O_EXCL, never following a link in its place) and returns its descriptor,
// or -1 with errno set. Async-signal-safe.
int CreatePrivateCoreFile(const char* path);


}  // namespace platform

#endif  // PLATFORM_ELFCORE_H_
