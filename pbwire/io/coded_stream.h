// Coded streams: varints, tags, little-endian values and raw bytes over
// zero-copy streams, with the limits that keep a parse inside its input.
#ifndef PBWIRE_IO_CODED_STREAM_H_
#define PBWIRE_IO_CODED_STREAM_H_

#include <climits>
#include <cstdint>
#include <string>

#include "pbwire/io/zero_copy_stream.h"

namespace pbwire {

class CodedInputStream {
 public:
  // Defaults of a new stream.
  static constexpr int kDefaultTotalBytesLimit = 16 << 20;
  static constexpr int kDefaultTotalBytesWarningThreshold = 8 << 20;
  static constexpr int kDefaultRecursionLimit = 32;
  static constexpr int kMaxVarintBytes = 10;
  static constexpr int kMaxVarint32Bytes = 5;

  // Reads the blocks of |input|.
  explicit CodedInputStream(ZeroCopyInputStream* input);
  // Reads |size| bytes of an array; nothing follows them.
  CodedInputStream(const uint8_t* buffer, int size);
  CodedInputStream(const CodedInputStream&) = delete;
  CodedInputStream& operator=(const CodedInputStream&) = delete;
  ~CodedInputStream();

  // Ceiling on the bytes read and the point at which one WARNING is
  // logged (-1: never).
  void SetTotalBytesLimit(int total_bytes_limit, int warning_threshold);
  void SetRecursionLimit(int limit) { recursion_limit_ = limit; }

  bool ReadRaw(void* buffer, int size);
  // A negative size fails. Nothing is reserved ahead of the bytes really
  // read, so a large length on a short input costs nothing.
  bool ReadString(std::string* buffer, int size);
  bool ReadLittleEndian32(uint32_t* value);
  bool ReadLittleEndian64(uint64_t* value);

  inline bool ReadVarint32(uint32_t* value);
  inline bool ReadVarint64(uint64_t* value);

  // The next tag, or 0 at an end (ConsumedEntireMessage then tells whether
  // the end is a legitimate one) or on an error.
  inline uint32_t ReadTag();
  // Consumes |expected| (a one-byte tag) when it is next.
  inline bool ExpectTag(uint32_t expected);
  // True, with the end marked legitimate, when the stream stands at a
  // pushed limit. Never refills.
  inline bool ExpectAtEnd();
  bool LastTagWas(uint32_t expected) const { return last_tag_ == expected; }
  bool ConsumedEntireMessage() const { return legitimate_message_end_; }

  // Fails for a negative count or one that reaches past the closest limit
  // or the input; the stream then stands at that limit.
  bool Skip(int count);

  // Limits reading to |byte_limit| more bytes (never past an outer limit)
  // and returns the limit to pass to PopLimit.
  int PushLimit(int byte_limit);
  void PopLimit(int limit);
  // Bytes left before the current limit, or -1 for none.
  int BytesUntilLimit() const;
  int CurrentPosition() const;

  bool IncrementRecursionDepth() {
    ++recursion_depth_;
    return recursion_depth_ <= recursion_limit_;
  }
  void DecrementRecursionDepth() {
    if (recursion_depth_ > 0) --recursion_depth_;
  }

 private:
  int BufferSize() const { return static_cast<int>(buffer_end_ - buffer_); }
  void Advance(int amount) { buffer_ += amount; }
  bool Refresh();
  void RecomputeBufferLimits();
  bool ReadVarint32Fallback(uint32_t* value);
  bool ReadVarint64Fallback(uint64_t* value);
  bool ReadVarint64Slow(uint64_t* value);
  uint32_t ReadTagFallback();
  bool ReadStringFallback(std::string* buffer, int size);
  // True when the array decoder may run: a varint starting in the buffer
  // ends inside it or is invalid.
  bool CanDecodeInBuffer() const {
    return BufferSize() >= kMaxVarintBytes ||
           (buffer_end_ > buffer_ && !(buffer_end_[-1] & 0x80));
  }

  ZeroCopyInputStream* input_ = nullptr;
  const uint8_t* buffer_ = nullptr;
  const uint8_t* buffer_end_ = nullptr;
  int total_bytes_read_ = 0;
  int overflow_bytes_ = 0;
  uint32_t last_tag_ = 0;
  bool legitimate_message_end_ = false;
  int current_limit_ = INT_MAX;
  int buffer_size_after_limit_ = 0;
  int total_bytes_limit_ = kDefaultTotalBytesLimit;
  int total_bytes_warning_threshold_ = kDefaultTotalBytesWarningThreshold;
  int recursion_depth_ = 0;
  int recursion_limit_ = kDefaultRecursionLimit;
};

class CodedOutputStream {
 public:
  // Takes a first block of |output|; a missing block becomes an error only
  // when something is written.
  explicit CodedOutputStream(ZeroCopyOutputStream* output);
  CodedOutputStream(const CodedOutputStream&) = delete;
  CodedOutputStream& operator=(const CodedOutputStream&) = delete;
  // Backs up the bytes of the last block that were not written.
  ~CodedOutputStream();

  // Bytes that do not fit into the output's blocks are dropped, and the
  // error flag is set.
  void WriteRaw(const void* data, int size);
  inline void WriteVarint32(uint32_t value);
  void WriteVarint64(uint64_t value);
  void WriteTag(uint32_t tag) { WriteVarint32(tag); }

  // Room for 5 (32-bit) or 10 (64-bit) bytes; returns the end of the varint.
  static uint8_t* WriteVarint32ToArray(uint32_t value, uint8_t* target) {
    while (value >= 0x80) {
      *target++ = static_cast<uint8_t>(value | 0x80);
      value >>= 7;
    }
    *target++ = static_cast<uint8_t>(value);
    return target;
  }
  static uint8_t* WriteVarint64ToArray(uint64_t value, uint8_t* target);
  static int VarintSize32(uint32_t value);

  bool HadError() const { return had_error_; }
  // Bytes written so far.
  int ByteCount() const { return total_bytes_ - buffer_size_; }

 private:
  bool Refresh();
  void WriteVarint32Slow(uint32_t value);

  ZeroCopyOutputStream* output_;
  uint8_t* buffer_;
  int buffer_size_;
  int total_bytes_;
  bool had_error_;
};

// ---------------------------------------------------------------------------
// Inline fast paths.

inline bool CodedInputStream::ReadVarint32(uint32_t* value) {
  if (buffer_ < buffer_end_ && *buffer_ < 0x80) {
    *value = *buffer_;
    Advance(1);
    return true;
  }
  return ReadVarint32Fallback(value);
}

inline bool CodedInputStream::ReadVarint64(uint64_t* value) {
  if (buffer_ < buffer_end_ && *buffer_ < 0x80) {
    *value = *buffer_;
    Advance(1);
    return true;
  }
  return ReadVarint64Fallback(value);
}

inline uint32_t CodedInputStream::ReadTag() {
  if (buffer_ < buffer_end_ && buffer_[0] < 0x80) {
    last_tag_ = buffer_[0];
    Advance(1);
    return last_tag_;
  }
  last_tag_ = ReadTagFallback();
  return last_tag_;
}

inline bool CodedInputStream::ExpectTag(uint32_t expected) {
  if (expected < 0x80 && buffer_ < buffer_end_ && buffer_[0] == expected) {
    Advance(1);
    return true;
  }
  return false;
}

inline bool CodedInputStream::ExpectAtEnd() {
  if (buffer_ == buffer_end_ && buffer_size_after_limit_ != 0) {
    last_tag_ = 0;
    legitimate_message_end_ = true;
    return true;
  }
  return false;
}

inline void CodedOutputStream::WriteVarint32(uint32_t value) {
  if (buffer_size_ >= CodedInputStream::kMaxVarint32Bytes) {
    uint8_t* end = WriteVarint32ToArray(value, buffer_);
    buffer_size_ -= static_cast<int>(end - buffer_);
    buffer_ = end;
    return;
  }
  WriteVarint32Slow(value);
}

}  // namespace pbwire

#endif  // PBWIRE_IO_CODED_STREAM_H_
