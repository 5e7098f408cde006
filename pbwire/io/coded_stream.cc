/*
 * Works directly inside blocks borrowed from an underlying stream and takes slower paths when a
 * value may cross a block edge. On input, total_bytes_read_ counts to the end of the current
 * block, while bytes beyond the closest limit are hidden by pulling buffer_end_ back, so readers
 * just compare buffer_ with buffer_end_. RecomputeBufferLimits restores that after a new limit or
 * block. When the buffer runs out, Refresh decides between a new block, a reached limit and the
 * end of input. On output, a block is counted in full when taken, and the destructor returns its
 * unwritten tail.
 */
#include "pbwire/io/coded_stream.h"

#include <algorithm>
#include <cstring>

#include "pbwire/stubs/common.h"

namespace pbwire {

namespace {

const char kCodedStreamUnit[] = "pbwire/io/coded_stream.cc";

// Decodes a 32-bit varint that is known to end inside the buffer (or to be
// invalid): null when it still continues at its tenth byte.
const uint8_t* DecodeVarint32FromArray(const uint8_t* p, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < CodedInputStream::kMaxVarint32Bytes; ++i) {
    uint32_t b = p[i];
    // Seven payload bits per byte, lowest group first: AC 02 gives 0x2C | 2 << 7 = 300. The fifth
    // byte is shifted by 28, so its upper three payload bits fall out of the 32-bit result.
    result |= (b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      *value = result;
      return p + i + 1;
    }
  }
  // Bits above 32 are dropped; up to five further bytes may continue.
  for (int i = CodedInputStream::kMaxVarint32Bytes;
       i < CodedInputStream::kMaxVarintBytes; ++i) {
    if (!(p[i] & 0x80)) {
      *value = result;
      return p + i + 1;
    }
  }
  return nullptr;
}

// Nothing here tests for the end of the buffer, so the caller must have checked CanDecodeInBuffer.
// Null means the tenth byte still continues; *value is then untouched.
const uint8_t* DecodeVarint64FromArray(const uint8_t* p, uint64_t* value) {
  uint64_t result = 0;
  for (int i = 0; i < CodedInputStream::kMaxVarintBytes; ++i) {
    uint64_t b = p[i];
    // The tenth byte is shifted by 63, so just its lowest bit can reach the result.
    result |= (b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      *value = result;
      return p + i + 1;
    }
  }
  return nullptr;
}

}  // namespace

CodedInputStream::CodedInputStream(ZeroCopyInputStream* input) : input_(input) {
  Refresh();
}

CodedInputStream::CodedInputStream(const uint8_t* buffer, int size)
    : buffer_(size > 0 ? buffer : nullptr),
      buffer_end_(size > 0 ? buffer + size : nullptr),
      total_bytes_read_(size > 0 ? size : 0) {
  RecomputeBufferLimits();
}

CodedInputStream::~CodedInputStream() {}

void CodedInputStream::SetTotalBytesLimit(int total_bytes_limit,
                                          int warning_threshold) {
  int position = CurrentPosition();
  // The limit cannot fall below what has been consumed: at position 10, a requested limit of 4
  // becomes 10.
  total_bytes_limit_ = std::max(position, total_bytes_limit);
  total_bytes_warning_threshold_ = warning_threshold;
  RecomputeBufferLimits();
}

int CodedInputStream::CurrentPosition() const {
  // Unread and hidden bytes are both counted already, so both come off: 8 bytes loaded, 3 visible
  // and 3 hidden give position 2.
  return total_bytes_read_ - (BufferSize() + buffer_size_after_limit_);
}

void CodedInputStream::RecomputeBufferLimits() {
  // Bytes hidden by the previous limit are restored first, so that a wider limit can expose them
  // again. With 10 bytes loaded and a limit at 5, the last 5 are hidden; popping that limit brings
  // them back.
  if (buffer_end_ != nullptr) buffer_end_ += buffer_size_after_limit_;
  int closest_limit = std::min(current_limit_, total_bytes_limit_);
  if (closest_limit < total_bytes_read_ && buffer_end_ != nullptr) {
    // The hidden bytes never reach before the start of the buffer.
    buffer_size_after_limit_ =
        std::min(total_bytes_read_ - closest_limit, BufferSize());
    buffer_end_ -= buffer_size_after_limit_;
  } else {
    buffer_size_after_limit_ = 0;
  }
}

int CodedInputStream::PushLimit(int byte_limit) {
  int current_position = CurrentPosition();
  int old_limit = current_limit_;
  // Compared by subtraction so that the sum below cannot overflow. A negative or too large length
  // counts as no limit of its own, and the min with old_limit then keeps the outer limit in force.
  if (byte_limit >= 0 && byte_limit <= INT_MAX - current_position) {
    current_limit_ = current_position + byte_limit;
  } else {
    current_limit_ = INT_MAX;
  }
  current_limit_ = std::min(current_limit_, old_limit);
  RecomputeBufferLimits();
  return old_limit;
}

void CodedInputStream::PopLimit(int limit) {
  current_limit_ = limit;
  RecomputeBufferLimits();
  // The flag described the end of the inner range; the outer one still has to reach its own.
  legitimate_message_end_ = false;
}

int CodedInputStream::BytesUntilLimit() const {
  if (current_limit_ == INT_MAX) return -1;
  return current_limit_ - CurrentPosition();
}

bool CodedInputStream::Skip(int count) {
  if (count < 0) return false;
  const int original_buffer_size = BufferSize();
  if (count <= original_buffer_size) {
    Advance(count);
    return true;
  }
  if (buffer_size_after_limit_ > 0) {
    Advance(original_buffer_size);
    return false;
  }
  // The rest lies in later blocks. With the buffer emptied, the position equals total_bytes_read_,
  // so that counter must be moved by hand along with input_.
  count -= original_buffer_size;
  buffer_ = nullptr;
  buffer_end_ = nullptr;
  int closest_limit = std::min(current_limit_, total_bytes_limit_);
  int bytes_until_limit = closest_limit - total_bytes_read_;
  if (input_ == nullptr) return false;  // an array has nothing after it
  // Blocks of 3, a limit at 5 and position 2: Skip(4) uses 1 byte of the buffer and wants 3 more,
  // but 5 - 3 = 2 remain, so 2 are skipped and the call fails at position 5.
  if (bytes_until_limit < count) {
    if (bytes_until_limit > 0) {
      total_bytes_read_ = closest_limit;
      input_->Skip(bytes_until_limit);
    }
    return false;
  }
  total_bytes_read_ += count;
  return input_->Skip(count);
}

bool CodedInputStream::ReadRaw(void* buffer, int size) {
  if (size < 0) return false;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int current_buffer_size;
  while ((current_buffer_size = BufferSize()) < size) {
    // buffer_ may be null when empty, and memcpy must not get a null pointer even for zero bytes.
    if (current_buffer_size > 0) std::memcpy(out, buffer_, current_buffer_size);
    out += current_buffer_size;
    size -= current_buffer_size;
    Advance(current_buffer_size);
    if (!Refresh()) return false;
  }
  if (size > 0) std::memcpy(out, buffer_, size);
  Advance(size);
  return true;
}

bool CodedInputStream::ReadString(std::string* buffer, int size) {
  if (size < 0) return false;
  if (BufferSize() >= size) {
    buffer->resize(size);
    if (size > 0) std::memcpy(&(*buffer)[0], buffer_, size);
    Advance(size);
    return true;
  }
  return ReadStringFallback(buffer, size);
}

bool CodedInputStream::ReadStringFallback(std::string* buffer, int size) {
  if (!buffer->empty()) buffer->clear();
  int current_buffer_size;
  while ((current_buffer_size = BufferSize()) < size) {
    if (current_buffer_size != 0) {
      buffer->append(reinterpret_cast<const char*>(buffer_), current_buffer_size);
    }
    size -= current_buffer_size;
    Advance(current_buffer_size);
    // On failure the string keeps the bytes that did arrive.
    if (!Refresh()) return false;
  }
  buffer->append(reinterpret_cast<const char*>(buffer_), size);
  Advance(size);
  return true;
}

bool CodedInputStream::ReadLittleEndian32(uint32_t* value) {
  uint8_t bytes[4];
  if (BufferSize() >= 4) {
    std::memcpy(bytes, buffer_, 4);
    Advance(4);
  } else if (!ReadRaw(bytes, 4)) {
    return false;
  }
  *value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) |
           (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

bool CodedInputStream::ReadLittleEndian64(uint64_t* value) {
  uint32_t low;
  uint32_t high;
  // The low word comes first. If the high word fails, the low four bytes stay consumed and *value
  // is not written.
  if (!ReadLittleEndian32(&low) || !ReadLittleEndian32(&high)) return false;
  *value = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool CodedInputStream::ReadVarint32Fallback(uint32_t* value) {
  if (CanDecodeInBuffer()) {
    const uint8_t* end = DecodeVarint32FromArray(buffer_, value);
    if (end == nullptr) return false;
    buffer_ = end;
    return true;
  }
  uint64_t result;
  if (!ReadVarint64Slow(&result)) return false;
  *value = static_cast<uint32_t>(result);
  return true;
}

bool CodedInputStream::ReadVarint64Fallback(uint64_t* value) {
  if (CanDecodeInBuffer()) {
    const uint8_t* end = DecodeVarint64FromArray(buffer_, value);
    if (end == nullptr) return false;
    buffer_ = end;
    return true;
  }
  return ReadVarint64Slow(value);
}

bool CodedInputStream::ReadVarint64Slow(uint64_t* value) {
  uint64_t result = 0;
  int count = 0;
  uint32_t b;
  do {
    if (count == kMaxVarintBytes) return false;
    // A loop, because Refresh can succeed with a block that the total limit hides completely; the
    // next call then sees the hidden bytes and fails.
    while (buffer_ == buffer_end_) {
      if (!Refresh()) return false;
    }
    b = *buffer_;
    result |= static_cast<uint64_t>(b & 0x7F) << (7 * count);
    Advance(1);
    ++count;
  } while (b & 0x80);
  *value = result;
  return true;
}

uint32_t CodedInputStream::ReadTagFallback() {
  if (CanDecodeInBuffer()) {
    uint32_t tag;
    const uint8_t* end = DecodeVarint32FromArray(buffer_, &tag);
    if (end == nullptr) return 0;
    buffer_ = end;
    return tag;
  }
  // At a limit, with bytes beyond it: a place where a message may end.
  if (buffer_ == buffer_end_ && buffer_size_after_limit_ > 0 &&
      total_bytes_read_ - buffer_size_after_limit_ < total_bytes_limit_) {
    legitimate_message_end_ = true;
    return 0;
  }
  // When Refresh succeeds but exposes nothing, the varint read below fails without marking the
  // end. That is how a total limit reached in the middle of the input counts as an error.
  if (buffer_ == buffer_end_ && !Refresh()) {
    int current_position = total_bytes_read_ - buffer_size_after_limit_;
    if (current_position >= total_bytes_limit_) {
      // Hit the total bytes limit: only legitimate when it is also the
      // current limit.
      legitimate_message_end_ = current_limit_ == total_bytes_limit_;
    } else {
      legitimate_message_end_ = true;
    }
    return 0;
  }
  uint64_t tag;
  if (!ReadVarint64(&tag)) return 0;
  return static_cast<uint32_t>(tag);
}

bool CodedInputStream::Refresh() {
  // Hidden bytes mean a limit cuts this block; equality means a pushed limit falls on the block
  // edge, where nothing is hidden. Loading more would step over that limit.
  if (buffer_size_after_limit_ > 0 || overflow_bytes_ > 0 ||
      total_bytes_read_ == current_limit_) {
    // A limit has been reached.
    if (total_bytes_read_ - buffer_size_after_limit_ >= total_bytes_limit_ &&
        total_bytes_limit_ != current_limit_) {
      PBWIRE_LOG(ERROR, kCodedStreamUnit)
          << "A protocol message was rejected because it was too big (more "
             "than "
          << total_bytes_limit_
          << " bytes).  To increase the limit (or to disable these warnings), "
             "see CodedInputStream::SetTotalBytesLimit() in "
             "orvane/pbwire/io/coded_stream.";
    }
    return false;
  }

  if (total_bytes_warning_threshold_ >= 0 &&
      total_bytes_read_ >= total_bytes_warning_threshold_) {
    PBWIRE_LOG(WARNING, kCodedStreamUnit)
        << "Reading dangerously large protocol message.  If the message turns "
           "out to be larger than "
        << total_bytes_limit_
        << " bytes, parsing will be halted for security reasons.  To increase "
           "the limit (or to disable these warnings), see "
           "CodedInputStream::SetTotalBytesLimit() in "
           "orvane/pbwire/io/coded_stream.";
    total_bytes_warning_threshold_ = -1;  // warn once per stream
  }

  const void* void_buffer = nullptr;
  int buffer_size = 0;
  do {
    if (input_ == nullptr || !input_->Next(&void_buffer, &buffer_size)) {
      buffer_ = nullptr;
      buffer_end_ = nullptr;
      return false;
    }
  } while (buffer_size == 0);

  PBWIRE_CHECK_GE(buffer_size, 0, kCodedStreamUnit);
  buffer_ = static_cast<const uint8_t*>(void_buffer);
  // Compared by subtraction to avoid overflow. At INT_MAX - 2, a block of 5 gives overflow_bytes_
  // = 3: two bytes stay, and the nonzero count makes later calls fail.
  if (total_bytes_read_ <= INT_MAX - buffer_size) {
    buffer_end_ = buffer_ + buffer_size;
    total_bytes_read_ += buffer_size;
  } else {
    // The stream never counts beyond 2^31 - 1: the rest of the block is cut.
    overflow_bytes_ = total_bytes_read_ - (INT_MAX - buffer_size);
    buffer_end_ = buffer_ + buffer_size - overflow_bytes_;
    total_bytes_read_ = INT_MAX;
  }
  // Needs buffer_size_after_limit_ to be 0 beforehand, which the check at the top ensures; an old
  // count would push the new buffer_end_ past its block.
  RecomputeBufferLimits();
  return true;
}

// ---------------------------------------------------------------------------

CodedOutputStream::CodedOutputStream(ZeroCopyOutputStream* output)
    : output_(output),
      buffer_(nullptr),
      buffer_size_(0),
      total_bytes_(0),
      had_error_(false) {
  Refresh();
  // After a failed start buffer_size_ is 0, so the first nonempty write calls Refresh again and
  // raises the error then.
  had_error_ = false;
}

CodedOutputStream::~CodedOutputStream() {
  // output_ is used here, so it must outlive this object.
  if (buffer_size_ > 0) output_->BackUp(buffer_size_);
}

bool CodedOutputStream::Refresh() {
  void* void_buffer;
  if (output_->Next(&void_buffer, &buffer_size_)) {
    buffer_ = static_cast<uint8_t*>(void_buffer);
    total_bytes_ += buffer_size_;
    return true;
  }
  buffer_ = nullptr;
  buffer_size_ = 0;
  had_error_ = true;
  return false;
}

void CodedOutputStream::WriteRaw(const void* data, int size) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (buffer_size_ < size) {
    if (buffer_size_ > 0) std::memcpy(buffer_, in, buffer_size_);
    // buffer_ is not advanced here, as Refresh replaces it together with buffer_size_.
    size -= buffer_size_;
    in += buffer_size_;
    if (!Refresh()) return;
  }
  if (size > 0) std::memcpy(buffer_, in, size);
  buffer_ += size;
  buffer_size_ -= size;
}

uint8_t* CodedOutputStream::WriteVarint64ToArray(uint64_t value, uint8_t* target) {
  // The lowest seven bits go first, with the top bit marking that more follow: 300 is 0x12C,
  // stored as AC, then 300 >> 7 = 2 is stored as 02.
  while (value >= 0x80) {
    *target++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *target++ = static_cast<uint8_t>(value);
  return target;
}

void CodedOutputStream::WriteVarint32Slow(uint32_t value) {
  // Fewer than five free bytes: through a scratch area.
  uint8_t scratch[CodedInputStream::kMaxVarint32Bytes];
  uint8_t* end = WriteVarint32ToArray(value, scratch);
  WriteRaw(scratch, static_cast<int>(end - scratch));
}

void CodedOutputStream::WriteVarint64(uint64_t value) {
  // Ten free bytes are required even for a short value, because its length is not known before
  // encoding.
  if (buffer_size_ >= CodedInputStream::kMaxVarintBytes) {
    uint8_t* end = WriteVarint64ToArray(value, buffer_);
    buffer_size_ -= static_cast<int>(end - buffer_);
    buffer_ = end;
    return;
  }
  uint8_t scratch[CodedInputStream::kMaxVarintBytes];
  uint8_t* end = WriteVarint64ToArray(value, scratch);
  WriteRaw(scratch, static_cast<int>(end - scratch));
}

// Each byte carries seven bits, so 28 bits fit in four and the remaining four need a fifth. The
// result must match the length WriteVarint32ToArray produces.
int CodedOutputStream::VarintSize32(uint32_t value) {
  if (value < (1u << 7)) return 1;
  if (value < (1u << 14)) return 2;
  if (value < (1u << 21)) return 3;
  if (value < (1u << 28)) return 4;
  return 5;
}

}  // namespace pbwire
