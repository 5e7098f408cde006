#ifndef VESK_BASE_FIFOBUFFER_H_
#define VESK_BASE_FIFOBUFFER_H_

#include <memory>

#include "vesk/base/criticalsection.h"
#include "vesk/base/stream.h"

namespace vesk_base {

class Thread;

// A fixed-size ring buffer usable as a stream by a writer and a reader on
// different threads. Readiness is posted to the owner thread: SE_WRITE when a
// full buffer gets room, SE_READ when an empty one gets data.
class FifoBuffer : public StreamInterface {
 public:
  // The owner is the calling thread (none when it has no Thread object).
  explicit FifoBuffer(size_t size);
  FifoBuffer(size_t size, Thread* owner);
  ~FifoBuffer() override;

  // Copies up to |bytes| from |offset| bytes past the read position without
  // consuming them. SR_BLOCK (SR_EOS once closed) when nothing lies there.
  StreamResult ReadOffset(void* buffer, size_t bytes, size_t offset,
                          size_t* bytes_read);
  // Copies up to |bytes| to |offset| bytes past the end of the data without
  // committing them. SR_BLOCK when no room is there, SR_EOS once closed.
  StreamResult WriteOffset(const void* buffer, size_t bytes, size_t offset,
                           size_t* bytes_written);

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                    int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override;
  // Readers drain what is left and then get SR_EOS; writers get SR_EOS.
  void Close() override;
  // The readable bytes at the read position, never across the end of the
  // block.
  const void* GetReadData(size_t* data_len) override;
  void ConsumeReadData(size_t used) override;
  // The free bytes after the data, never across the end of the block; null
  // once closed.
  void* GetWriteBuffer(size_t* buf_len) override;
  void ConsumeWriteBuffer(size_t used) override;
  bool GetWriteRemaining(size_t* size) const override;

 private:
  // Callers hold crit_.
  StreamResult ReadOffsetLocked(void* buffer, size_t bytes, size_t offset,
                                size_t* bytes_read) const;
  StreamResult WriteOffsetLocked(const void* buffer, size_t bytes,
                                 size_t offset, size_t* bytes_written);
  void ConsumeLocked(size_t bytes);
  void CommitLocked(size_t bytes);

  StreamState state_;
  std::unique_ptr<char[]> buffer_;
  const size_t buffer_length_;
  size_t data_length_;
  size_t read_position_;
  Thread* const owner_;
  mutable CriticalSection crit_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_FIFOBUFFER_H_
