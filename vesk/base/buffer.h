#ifndef VESK_BASE_BUFFER_H_
#define VESK_BASE_BUFFER_H_

#include <cstddef>

namespace vesk_base {

// A growable block of bytes that owns its storage: data, length in use and
// capacity. Copies are deep.
class Buffer {
 public:
  Buffer();
  Buffer(const void* data, size_t length);
  // Copies |length| bytes and reserves max(|capacity|, |length|) bytes.
  Buffer(const void* data, size_t length, size_t capacity);
  Buffer(const Buffer& other);
  Buffer& operator=(const Buffer& other);
  ~Buffer();

  bool operator==(const Buffer& other) const;
  bool operator!=(const Buffer& other) const { return !(*this == other); }

  const char* data() const { return data_; }
  char* data() { return data_; }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }

  // Replaces the block by one of exactly max(|capacity|, |length|) bytes that
  // holds a copy of |data|.
  void Construct(const void* data, size_t length, size_t capacity);
  // Sets the length to |length| and copies |data| into the buffer.
  void SetData(const void* data, size_t length);
  // Copies |data| after the bytes already held.
  void AppendData(const void* data, size_t length);
  // Grows the capacity when needed, then sets the length (new bytes are not
  // initialised).
  void SetLength(size_t length);
  // Grows the block to exactly |capacity| bytes, keeping the data; never
  // shrinks.
  void SetCapacity(size_t capacity);
  // Hands block, length and capacity to |other| (whose old block is freed)
  // and leaves this buffer empty.
  void TransferTo(Buffer* other);

 private:
  char* data_;
  size_t length_;
  size_t capacity_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_BUFFER_H_
