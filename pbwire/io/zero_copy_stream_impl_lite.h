// Zero-copy streams over arrays of the caller's.
#ifndef PBWIRE_IO_ZERO_COPY_STREAM_IMPL_LITE_H_
#define PBWIRE_IO_ZERO_COPY_STREAM_IMPL_LITE_H_

#include <cstdint>

#include "pbwire/io/zero_copy_stream.h"

namespace pbwire {

// Lends blocks of an array of |size| bytes as offsets: shared by the array
// streams of both directions.
class ArrayBlockLender {
 public:
  ArrayBlockLender(int size, int block_size)
      : size_(size > 0 ? size : 0), block_size_(block_size > 0 ? block_size : size_) {}

  // The offset and size of the next block; false at the end of the array.
  bool Next(int* offset, int* size);
  // Misuse (no block lent, more than the last block, a negative count) is
  // FATAL.
  void BackUp(int count);
  bool Skip(int count);
  int position() const { return position_; }

 private:
  const int size_;
  const int block_size_;
  int position_ = 0;
  int last_returned_size_ = 0;
};

// Lends the array in blocks of at most |block_size| bytes (the whole array
// when |block_size| is 0 or less).
class ArrayOutputStream : public ZeroCopyOutputStream {
 public:
  ArrayOutputStream(void* data, int size, int block_size = -1);
  ArrayOutputStream(const ArrayOutputStream&) = delete;
  ArrayOutputStream& operator=(const ArrayOutputStream&) = delete;

  bool Next(void** data, int* size) override;
  // Misuse (no block lent, more than the last block, a negative count) is
  // FATAL.
  void BackUp(int count) override;
  int64_t ByteCount() const override;

 private:
  uint8_t* const data_;
  ArrayBlockLender blocks_;
};

// Reads the array in blocks of at most |block_size| bytes.
class ArrayInputStream : public ZeroCopyInputStream {
 public:
  ArrayInputStream(const void* data, int size, int block_size = -1);
  ArrayInputStream(const ArrayInputStream&) = delete;
  ArrayInputStream& operator=(const ArrayInputStream&) = delete;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override;

 private:
  const uint8_t* const data_;
  ArrayBlockLender blocks_;
};

}  // namespace pbwire

#endif  // PBWIRE_IO_ZERO_COPY_STREAM_IMPL_LITE_H_
