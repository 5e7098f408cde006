// The receive and send contexts of the engine UDP sockets: fixed blocks with
// a 1600-byte data buffer, kept on a free list so that the sockets reuse
// them instead of allocating per packet.
#ifndef MORVA_UDP_TRANSPORT_IOCONTEXTPOOL_H_
#define MORVA_UDP_TRANSPORT_IOCONTEXTPOOL_H_

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>
#include <memory>

#include "morva/system/atomic32.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

enum IoOperation : int32_t {
  kIoOperationReceive = 1,
  kIoOperationSend = 2,
};

// The state of one operation on a context.
struct IoOverlapped {
  static constexpr int32_t kPending = 259;
  int32_t status = 0;  // kPending while the operation waits for data
  int32_t error = 0;
  uint32_t bytes = 0;
  uint32_t flags = 0;
};

struct IoContext {
  static constexpr int32_t kBufferSize = 1600;
  IoContext* next;  // free-list link
  IoOverlapped overlapped;
  iovec wsabuf;     // describes |buffer|
  int8_t buffer[kBufferSize];
  int32_t nTotalBytes;  // bytes to send
  sockaddr_storage from;
  socklen_t fromLen;
  IoOperation ioOperation;
  bool fromIOCompleted;  // posted again by a worker
  IoContext* pIoContext;  // the block itself
};

class IoContextPool {
 public:
  // Every context is one block of this many bytes.
  static constexpr size_t kContextBlockSize = 1808;

  explicit IoContextPool(int32_t id = -1);
  ~IoContextPool();

  IoContextPool(const IoContextPool&) = delete;
  IoContextPool& operator=(const IoContextPool&) = delete;

  // Once; -1 when the list head cannot be allocated.
  int32_t Init();
  // A zeroed or reused context counted as in use; none before Init or
  // after Free.
  IoContext* PopIoContext();
  // Gives a context back: to the free list while fewer than half of the
  // contexts made are free (or its operation is still pending), else freed.
  // -1 when more contexts are in use than were made (the block is freed).
  int32_t PushIoContext(IoContext* pIoContext);
  int32_t GetSize(uint32_t* inUse = nullptr) const;
  // Frees every context on the free list; Pop gives none afterwards.
  int32_t Free();

 private:
  struct Head {
    IoContext* first = nullptr;
    int32_t count = 0;
  };

  const int32_t id_;
  std::unique_ptr<CriticalSectionWrapper> listLock_;
  Head* head_ = nullptr;  // 8-byte aligned
  bool init_ = false;
  Atomic32 size_;
  Atomic32 inUse_;
};

static_assert(sizeof(IoContext) <= IoContextPool::kContextBlockSize,
              "a context fits its block");

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_IOCONTEXTPOOL_H_
