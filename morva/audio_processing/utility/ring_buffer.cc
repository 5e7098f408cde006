/*
 * Stores fixed-size elements in one allocation, with a read and a write position that wrap around
 * its end. Equal positions can mean empty or full, so rw_wrap records whether the writer is a lap
 * ahead; the readable and writable counts come from these three values and bound each transfer.
 * Writing moves the write position, and reading finishes by calling the same function that skips
 * or rewinds. There is no locking, so callers on several threads must serialize access. A buffer
 * is created, then initialized, before use.
 */
#include "morva/audio_processing/utility/ring_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int Morva_CreateBuffer(RingBuffer** handle, size_t element_count,
                       size_t element_size) {
  if (handle == nullptr) return -1;
  *handle = nullptr;
  // A buffer of no elements, or of no bytes each, is refused: every read and
  // write divides or wraps by the count. So is one whose byte size passes
  // 31 bits: the product would wrap, and a small allocation be written as a
  // large one.
  if (element_count == 0 || element_size == 0 ||
      element_count > static_cast<size_t>(0x7fffffff) / element_size) {
    return -1;
  }
  RingBuffer* self = static_cast<RingBuffer*>(std::malloc(sizeof(RingBuffer)));
  if (self == nullptr) return -1;
  self->data = static_cast<char*>(std::malloc(element_count * element_size));
  if (self->data == nullptr) {
    std::free(self);
    return -1;
  }
  self->element_count = element_count;
  self->element_size = element_size;
  self->read_pos = 0;
  self->write_pos = 0;
  self->rw_wrap = SAME_WRAP;
  *handle = self;
  return 0;
}

int Morva_InitBuffer(RingBuffer* handle) {
  if (handle == nullptr) return -1;
  handle->read_pos = 0;
  handle->write_pos = 0;
  handle->rw_wrap = SAME_WRAP;
  // Clearing matters because the read position can be moved back over places that were not written
  // since; they then read as zeros.
  std::memset(handle->data, 0, handle->element_count * handle->element_size);
  return 0;
}

int Morva_FreeBuffer(RingBuffer* handle) {
  if (handle == nullptr) return -1;
  std::free(handle->data);
  std::free(handle);
  return 0;
}

size_t Morva_available_read(const RingBuffer* handle) {
  if (handle == nullptr) return 0;
  // On the same lap, equal positions mean empty. On different laps they mean full: with 8 elements
  // and both positions at 5, the line below gives 8 - 5 + 5 = 8.
  if (handle->rw_wrap == SAME_WRAP) return handle->write_pos - handle->read_pos;
  return handle->element_count - handle->read_pos + handle->write_pos;
}

size_t Morva_available_write(const RingBuffer* handle) {
  if (handle == nullptr) return 0;
  return handle->element_count - Morva_available_read(handle);
}

size_t Morva_WriteBuffer(RingBuffer* handle, const void* data, size_t count) {
  if (handle == nullptr || data == nullptr) return 0;
  const char* source = static_cast<const char*>(data);
  const size_t n = std::min(count, Morva_available_write(handle));
  const size_t to_end = handle->element_count - handle->write_pos;
  size_t rest = n;
  // A write that ends exactly at the end does not wrap: write_pos stays equal to element_count on
  // the same lap. The next write then finds to_end = 0, copies nothing there and starts again at
  // 0.
  if (n > to_end) {
    std::memcpy(handle->data + handle->write_pos * handle->element_size, source,
                to_end * handle->element_size);
    handle->write_pos = 0;
    handle->rw_wrap = DIFF_WRAP;
    source += to_end * handle->element_size;
    rest = n - to_end;
  }
  std::memcpy(handle->data + handle->write_pos * handle->element_size, source,
              rest * handle->element_size);
  handle->write_pos += rest;
  return n;
}

size_t Morva_ReadBuffer(RingBuffer* handle, void** data_ptr, void* data,
                        size_t count) {
  if (handle == nullptr || data_ptr == nullptr || data == nullptr) return 0;
  const size_t n = std::min(count, Morva_available_read(handle));
  // A read position left exactly at the end of the storage reads from the
  // start: the contiguous stretch there is empty.
  size_t start = handle->read_pos;
  if (start == handle->element_count) start = 0;
  const size_t to_end = handle->element_count - start;
  if (n > to_end) {
    char* target = static_cast<char*>(data);
    std::memcpy(target, handle->data + start * handle->element_size,
                to_end * handle->element_size);
    std::memcpy(target + to_end * handle->element_size, handle->data,
                (n - to_end) * handle->element_size);
    *data_ptr = data;
  } else {
    *data_ptr = handle->data + start * handle->element_size;
  }
  // The places just read become writable here, though *data_ptr may still point at them; this is
  // why the pointer holds only until the next write.
  Morva_MoveReadPosition(handle, static_cast<int>(n));
  return n;
}

int Morva_MoveReadPosition(RingBuffer* handle, int count) {
  if (handle == nullptr) return 0;
  // Signed values are needed because the writable count is negated below.
  const long readable = static_cast<long>(Morva_available_read(handle));
  const long writable = static_cast<long>(Morva_available_write(handle));
  long moved = std::clamp(static_cast<long>(count), -writable, readable);
  long position = static_cast<long>(handle->read_pos) + moved;
  const long capacity = static_cast<long>(handle->element_count);
  // A position equal to the capacity is kept, without a change of lap. From 5 with 8 elements,
  // moving by 8 gives 13, stored as 5 on the same lap as the writer.
  if (position > capacity) {
    position -= capacity;
    handle->rw_wrap = SAME_WRAP;
  }
  // Moving back past the start puts the reader on the lap before the writer. From 0 with 16
  // elements, -12 becomes position 4.
  if (position < 0) {
    position += capacity;
    handle->rw_wrap = DIFF_WRAP;
  }
  handle->read_pos = static_cast<size_t>(position);
  return static_cast<int>(moved);
}
