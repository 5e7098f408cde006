/*
 * Hands out fixed-size blocks and takes them back, holding spare ones on a linked list. The lock
 * covers the list, its count and the init flag, while the totals of blocks made and in use are
 * atomics that also change outside it. Init has to come before the first Pop. After Free, Pop
 * gives nothing, and a block still out is freed when it is pushed back.
 */
#include "morva/udp_transport/iocontextpool.h"

#include <cstring>
#include <new>

#include "morva/system/alignedmalloc.h"
#include "morva/system/trace.h"

namespace morva {

IoContextPool::IoContextPool(int32_t id)
    : id_(id), listLock_(CriticalSectionWrapper::CreateCriticalSection()) {}

IoContextPool::~IoContextPool() {
  Free();
  AlignedFree(head_);
}

int32_t IoContextPool::Init() {
  CriticalSectionScoped lock(listLock_.get());
  if (init_) return 0;
  void* block = AlignedMalloc(sizeof(Head), 8);
  if (block == nullptr) return -1;
  head_ = new (block) Head();
  init_ = true;
  return 0;
}

IoContext* IoContextPool::PopIoContext() {
  IoContext* context = nullptr;
  {
    CriticalSectionScoped lock(listLock_.get());
    if (!init_) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "UdpSocket2ManagerWindows(%d)::PopIoContext() Manager Not "
                 "started",
                 id_);
      return nullptr;
    }
    if (head_->first != nullptr) {
      context = head_->first;
      head_->first = context->next;
      --head_->count;
    }
  }
  // Reached when the list was empty; the lock is already released, so allocating and zeroing a
  // block does not hold up other threads.
  if (context == nullptr) {
    void* block = AlignedMalloc(kContextBlockSize, 8);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, kContextBlockSize);
    context = static_cast<IoContext*>(block);
    context->pIoContext = context;
    ++size_;
  }
  // A reused block keeps the rest of its last contents, buffer included; only the link and the
  // status are reset.
  context->next = nullptr;
  context->overlapped.status = 0;
  ++inUse_;
  return context;
}

int32_t IoContextPool::PushIoContext(IoContext* pIoContext) {
  if (pIoContext == nullptr) return -1;
  const int32_t inUse = --inUse_;
  if (inUse < 0) {
    // Given back twice: the block is already on the list or freed.
    ++inUse_;
    Trace::Add(kTraceError, kTraceTransport, id_,
               "IoContextPool::PushIoContext() more contexts given back than "
               "taken");
    return -1;
  }
  if (inUse > size_.Value()) {
    AlignedFree(pIoContext->pIoContext);
    return -1;
  }
  {
    CriticalSectionScoped lock(listLock_.get());
    // With 8 made and all given back, the first four find 0 to 3 free, below 8 / 2, and are kept;
    // the others are freed. A lone context that is not pending is freed too, since 1 / 2 is 0.
    const int32_t made = size_.Value();
    // Keep at least half of the contexts free for the next posts.
    if (init_ && (head_->count < made / 2 ||
                  pIoContext->overlapped.status == IoOverlapped::kPending)) {
      pIoContext->next = head_->first;
      head_->first = pIoContext;
      ++head_->count;
      return 0;
    }
  }
  --size_;
  AlignedFree(pIoContext->pIoContext);
  return 0;
}

int32_t IoContextPool::GetSize(uint32_t* inUse) const {
  if (inUse != nullptr) *inUse = static_cast<uint32_t>(inUse_.Value());
  return size_.Value();
}

int32_t IoContextPool::Free() {
  CriticalSectionScoped lock(listLock_.get());
  if (!init_) return 0;
  int32_t freed = 0;
  while (head_->first != nullptr) {
    IoContext* context = head_->first;
    // The link lies inside the block, so it is read before the block is freed.
    head_->first = context->next;
    AlignedFree(context->pIoContext);
    --size_;
    ++freed;
  }
  head_->count = 0;
  init_ = false;
  return freed;
}

}  // namespace morva
