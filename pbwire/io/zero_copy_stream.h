// Streams that lend blocks of memory instead of copying into the caller's.
#ifndef PBWIRE_IO_ZERO_COPY_STREAM_H_
#define PBWIRE_IO_ZERO_COPY_STREAM_H_

#include <cstdint>

namespace pbwire {

// A source of readable blocks.
class ZeroCopyInputStream {
 public:
  virtual ~ZeroCopyInputStream() {}
  // Lends the next block; false at the end or on an error.
  virtual bool Next(const void** data, int* size) = 0;
  // Returns the last |count| bytes of the last block lent, unread.
  virtual void BackUp(int count) = 0;
  // Skips |count| bytes; false when the input ends first.
  virtual bool Skip(int count) = 0;
  // Bytes read so far.
  virtual int64_t ByteCount() const = 0;
};

// A sink that lends blocks of writable memory.
class ZeroCopyOutputStream {
 public:
  virtual ~ZeroCopyOutputStream() {}
  // Lends the next block; false when there is no room left.
  virtual bool Next(void** data, int* size) = 0;
  // Returns the last |count| bytes of the last block lent, unwritten.
  virtual void BackUp(int count) = 0;
  // Bytes lent less bytes backed up.
  virtual int64_t ByteCount() const = 0;
};

}  // namespace pbwire

#endif  // PBWIRE_IO_ZERO_COPY_STREAM_H_
