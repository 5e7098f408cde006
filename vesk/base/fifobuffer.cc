/*
 * Keeps the bytes in one heap block as a ring described by two numbers, read_position_ and
 * data_length_; the write position is derived from their sum, so it cannot drift out of step. Data
 * enters by Write, or by filling space through WriteOffset or GetWriteBuffer and then calling
 * ConsumeWriteBuffer. It leaves by Read, or by looking through ReadOffset or GetReadData and then
 * calling ConsumeReadData. The calls take crit_ themselves and the Locked helpers expect it held.
 * Events are decided under the lock and posted after it is released.
 */
#include "vesk/base/fifobuffer.h"

#include <algorithm>
#include <cstring>

#include "vesk/base/thread.h"

namespace vesk_base {

FifoBuffer::FifoBuffer(size_t size) : FifoBuffer(size, Thread::Current()) {}

// The owner is only pointed to, so it must outlive the buffer; null means that no events are
// posted. A size of 0 is allowed, since new char[0] still gives a non-null pointer.
FifoBuffer::FifoBuffer(size_t size, Thread* owner)
    : state_(SS_OPEN),
      buffer_(new char[size]),
      buffer_length_(size),
      data_length_(0),
      read_position_(0),
      owner_(owner) {}

FifoBuffer::~FifoBuffer() = default;

StreamState FifoBuffer::GetState() const {
  CritScope cs(&crit_);
  return state_;
}

StreamResult FifoBuffer::ReadOffset(void* buffer, size_t bytes, size_t offset,
                                    size_t* bytes_read) {
  CritScope cs(&crit_);
  return ReadOffsetLocked(buffer, bytes, offset, bytes_read);
}

StreamResult FifoBuffer::WriteOffset(const void* buffer, size_t bytes,
                                     size_t offset, size_t* bytes_written) {
  CritScope cs(&crit_);
  return WriteOffsetLocked(buffer, bytes, offset, bytes_written);
}

StreamResult FifoBuffer::Read(void* buffer, size_t buffer_len, size_t* read,
                              int* /*error*/) {
  bool post_write = false;
  StreamResult result;
  {
    CritScope cs(&crit_);
    // Sampled before consuming, because only the change from full to not full is announced. With 8
    // of 8 bytes held, reading 3 posts SE_WRITE, and reading 2 more from the remaining 5 posts
    // nothing.
    bool was_full = data_length_ == buffer_length_;
    size_t copy = 0;
    result = ReadOffsetLocked(buffer, buffer_len, 0, &copy);
    if (result == SR_SUCCESS) {
      ConsumeLocked(copy);
      post_write = was_full && copy > 0;
      if (read)
        *read = copy;
    }
  }
  // Posting outside the lock keeps the queue's lock out of ours.
  if (post_write && owner_)
    PostEvent(owner_, SE_WRITE, 0);
  return result;
}

StreamResult FifoBuffer::Write(const void* data, size_t data_len,
                               size_t* written, int* /*error*/) {
  bool post_read = false;
  StreamResult result;
  {
    CritScope cs(&crit_);
    bool was_empty = data_length_ == 0;
    size_t copy = 0;
    // Takes only what fits and still succeeds, so callers must look at the written count and offer
    // the rest again.
    result = WriteOffsetLocked(data, data_len, 0, &copy);
    if (result == SR_SUCCESS) {
      CommitLocked(copy);
      post_read = was_empty && copy > 0;
      if (written)
        *written = copy;
    }
  }
  if (post_read && owner_)
    PostEvent(owner_, SE_READ, 0);
  return result;
}

// Leaves data_length_ alone, so held bytes stay readable, and posts no event.
void FifoBuffer::Close() {
  CritScope cs(&crit_);
  state_ = SS_CLOSED;
}

// The pointer is used after the lock is released. That works while one reader consumes, because
// writers touch only free space until ConsumeReadData gives the region up. With 8 bytes held from
// position 4 of an 8-byte block, the first call offers 4 bytes and, once they are consumed, the
// next offers the 4 at the front.
const void* FifoBuffer::GetReadData(size_t* data_len) {
  CritScope cs(&crit_);
  size_t contiguous = std::min(data_length_, buffer_length_ - read_position_);
  if (data_len)
    *data_len = contiguous;
  return buffer_.get() + read_position_;
}

void FifoBuffer::ConsumeReadData(size_t used) {
  bool post_write = false;
  {
    CritScope cs(&crit_);
    // Never consume more than is there: that would corrupt the ring.
    used = std::min(used, data_length_);
    bool was_full = data_length_ == buffer_length_;
    ConsumeLocked(used);
    post_write = was_full && used > 0;
  }
  if (post_write && owner_)
    PostEvent(owner_, SE_WRITE, 0);
}

// On an empty buffer this may move the read position, from which WriteOffset also places its
// bytes. Do not call it between staging with WriteOffset and committing.
void* FifoBuffer::GetWriteBuffer(size_t* buf_len) {
  CritScope cs(&crit_);
  if (state_ == SS_CLOSED)
    return nullptr;
  // An empty buffer restarts at the front so that the whole block is one
  // contiguous region.
  if (data_length_ == 0)
    read_position_ = 0;
  size_t write_position = 0;
  size_t contiguous = 0;
  if (buffer_length_ > 0) {
    write_position = (read_position_ + data_length_) % buffer_length_;
    // Equal positions mean full when data is held and empty otherwise, hence the length test. In
    // an 8-byte block with 2 bytes at 4, writing starts at 6 with 2 bytes of room; after those are
    // committed it starts at 0 with 4.
    if (data_length_ > 0 && read_position_ >= write_position)
      contiguous = read_position_ - write_position;
    else
      contiguous = buffer_length_ - write_position;
  }
  if (buf_len)
    *buf_len = contiguous;
  return buffer_.get() + write_position;
}

void FifoBuffer::ConsumeWriteBuffer(size_t used) {
  bool post_read = false;
  {
    CritScope cs(&crit_);
    // Never commit more than the free space: it would overwrite unread data.
    used = std::min(used, buffer_length_ - data_length_);
    bool was_empty = data_length_ == 0;
    CommitLocked(used);
    post_read = was_empty && used > 0;
  }
  if (post_read && owner_)
    PostEvent(owner_, SE_READ, 0);
}

// Reports the total free space, which may be more than GetWriteBuffer can offer in one piece.
bool FifoBuffer::GetWriteRemaining(size_t* size) const {
  CritScope cs(&crit_);
  if (size)
    *size = buffer_length_ - data_length_;
  return true;
}

StreamResult FifoBuffer::ReadOffsetLocked(void* buffer, size_t bytes,
                                          size_t offset,
                                          size_t* bytes_read) const {
  if (offset >= data_length_)
    return state_ != SS_CLOSED ? SR_BLOCK : SR_EOS;
  // data_length_ > 0 here, so buffer_length_ > 0.
  size_t available = data_length_ - offset;
  size_t read_position = (read_position_ + offset) % buffer_length_;
  size_t copy = std::min(bytes, available);
  // Splits the copy at the end of the block. With size 8, read position 5, 6 bytes held and offset
  // 1, reading starts at 6: 2 bytes come from the tail and 3 from the front.
  size_t tail_copy = std::min(copy, buffer_length_ - read_position);
  char* out = static_cast<char*>(buffer);
  if (copy > 0) {
    memcpy(out, buffer_.get() + read_position, tail_copy);
    memcpy(out + tail_copy, buffer_.get(), copy - tail_copy);
  }
  if (bytes_read)
    *bytes_read = copy;
  return SR_SUCCESS;
}

StreamResult FifoBuffer::WriteOffsetLocked(const void* buffer, size_t bytes,
                                           size_t offset,
                                           size_t* bytes_written) {
  if (state_ == SS_CLOSED)
    return SR_EOS;
  // Comparing with the free space avoids adding offset to a length, which could overflow. It also
  // turns away a zero-size buffer before the modulo below.
  if (offset >= buffer_length_ - data_length_)
    return SR_BLOCK;
  // There is room, so buffer_length_ > 0.
  size_t available = buffer_length_ - data_length_ - offset;
  size_t write_position =
      (read_position_ + data_length_ + offset) % buffer_length_;
  size_t copy = std::min(bytes, available);
  size_t tail_copy = std::min(copy, buffer_length_ - write_position);
  const char* in = static_cast<const char*>(buffer);
  if (copy > 0) {
    memcpy(buffer_.get() + write_position, in, tail_copy);
    memcpy(buffer_.get(), in + tail_copy, copy - tail_copy);
  }
  if (bytes_written)
    *bytes_written = copy;
  return SR_SUCCESS;
}

// The early return matters for a zero-size buffer, where ConsumeReadData arrives with 0 and the
// modulo would divide by zero.
void FifoBuffer::ConsumeLocked(size_t bytes) {
  if (bytes == 0)
    return;
  data_length_ -= bytes;
  read_position_ = (read_position_ + bytes) % buffer_length_;
}

// Callers have already limited bytes to the free space; the write position follows from the new
// length.
void FifoBuffer::CommitLocked(size_t bytes) { data_length_ += bytes; }

}  // namespace vesk_base
