/*
 * Builds and parses messages over one heap block, keeping start_ <= end_ <= size_. Writes append
 * at end_, and reads advance start_ after checking the unread length, so a failed read leaves the
 * position alone. The integer methods funnel into ReadInteger and WriteInteger, which apply the
 * byte order, and writes end in WriteBytes, which calls Resize when room runs out. Consumed bytes
 * stay in the block until Resize or Shift moves the unread part to the front.
 */
#include "vesk/base/bytebuffer.h"

#include <algorithm>
#include <cstring>

namespace vesk_base {

ByteBuffer::ByteBuffer()
    : bytes_(new char[kDefaultCapacity]),
      size_(kDefaultCapacity),
      start_(0),
      end_(0),
      byte_order_(ORDER_BIG_ENDIAN) {}

ByteBuffer::ByteBuffer(ByteOrder byte_order)
    : bytes_(new char[kDefaultCapacity]),
      size_(kDefaultCapacity),
      start_(0),
      end_(0),
      byte_order_(byte_order) {}

ByteBuffer::ByteBuffer(const char* bytes, size_t len)
    : bytes_(new char[len]),
      size_(len),
      start_(0),
      end_(0),
      byte_order_(ORDER_BIG_ENDIAN) {
  // A null source leaves end_ at 0, so the whole block is room for later writes.
  if (bytes != nullptr) {
    if (len > 0)
      std::memcpy(bytes_.get(), bytes, len);
    end_ = len;
  }
}

ByteBuffer::~ByteBuffer() = default;

// |width| may be at most 8, the size of the accumulator; the typed readers pass 1, 2, 4 or 8 and
// narrow the result.
bool ByteBuffer::ReadInteger(uint64_t* val, size_t width) {
  if (Length() < width)
    return false;
  const unsigned char* p =
      reinterpret_cast<const unsigned char*>(bytes_.get() + start_);
  uint64_t v = 0;
  if (byte_order_ == ORDER_MACHINE) {
    // The bytes as they lie in memory; this system is little-endian, so the
    // low-order bytes of |v| are the value's.
    std::memcpy(&v, p, width);
  } else {
    // Bytes 01 02 give 0x01, then 0x01 << 8 | 0x02 = 0x0102, whatever the host's order.
    for (size_t i = 0; i < width; ++i)
      v = (v << 8) | p[i];
  }
  start_ += width;
  *val = v;
  return true;
}

bool ByteBuffer::ReadUInt8(uint8_t* val) {
  uint64_t v;
  if (val == nullptr || !ReadInteger(&v, 1))
    return false;
  *val = static_cast<uint8_t>(v);
  return true;
}

bool ByteBuffer::ReadUInt16(uint16_t* val) {
  uint64_t v;
  if (val == nullptr || !ReadInteger(&v, 2))
    return false;
  *val = static_cast<uint16_t>(v);
  return true;
}

bool ByteBuffer::ReadUInt32(uint32_t* val) {
  uint64_t v;
  if (val == nullptr || !ReadInteger(&v, 4))
    return false;
  *val = static_cast<uint32_t>(v);
  return true;
}

bool ByteBuffer::ReadUInt64(uint64_t* val) {
  if (val == nullptr)
    return false;
  return ReadInteger(val, 8);
}

bool ByteBuffer::ReadBytes(char* val, size_t len) {
  if (len > Length())
    return false;
  // A zero-length read succeeds even with a null |val|, so this test comes before the null check.
  if (len == 0)
    return true;
  if (val == nullptr)
    return false;
  std::memcpy(val, bytes_.get() + start_, len);
  start_ += len;
  return true;
}

bool ByteBuffer::ReadString(std::string* val, size_t len) {
  if (val == nullptr || len > Length())
    return false;
  val->append(bytes_.get() + start_, len);
  start_ += len;
  return true;
}

bool ByteBuffer::Consume(size_t len) {
  if (len > Length())
    return false;
  start_ += len;
  return true;
}

void ByteBuffer::WriteInteger(uint64_t val, size_t width) {
  unsigned char b[8];
  if (byte_order_ == ORDER_MACHINE) {
    std::memcpy(b, &val, width);
  } else {
    // For 0x0102 and width 2 the shifts are 8 and 0, which stores 01 and then 02.
    for (size_t i = 0; i < width; ++i)
      b[i] = static_cast<unsigned char>(val >> (8 * (width - 1 - i)));
  }
  WriteBytes(reinterpret_cast<const char*>(b), width);
}

void ByteBuffer::WriteUInt8(uint8_t val) { WriteInteger(val, 1); }
void ByteBuffer::WriteUInt16(uint16_t val) { WriteInteger(val, 2); }
void ByteBuffer::WriteUInt32(uint32_t val) { WriteInteger(val, 4); }
void ByteBuffer::WriteUInt64(uint64_t val) { WriteInteger(val, 8); }

void ByteBuffer::WriteString(const std::string& val) {
  WriteBytes(val.data(), val.size());
}

void ByteBuffer::WriteBytes(const char* val, size_t len) {
  if (len == 0)
    return;
  // Room is counted from the read position: the bytes already read are
  // given back by the reallocation, which moves the unread ones to 0.
  if (Length() + len > Capacity() - start_)
    Resize(Length() + len);
  std::memcpy(bytes_.get() + end_, val, len);
  end_ += len;
}

// Moves the unread bytes to the front of a new block. With capacity 4096, a request for 4097 gives
// max(4097, 6144) = 6144. With 4000 bytes read and 96 unread, a write of 200 requests 296, and the
// block shrinks to that.
void ByteBuffer::Resize(size_t size) {
  // At most the requested size is kept when shrinking; growth is by at
  // least half the current capacity, so repeated small writes stay cheap.
  const size_t new_size =
      size <= size_ ? size : std::max(size, size_ + size_ / 2);
  const size_t len = std::min(Length(), new_size);
  std::unique_ptr<char[]> new_bytes(new char[new_size]);
  if (len > 0)
    std::memcpy(new_bytes.get(), bytes_.get() + start_, len);
  bytes_ = std::move(new_bytes);
  size_ = new_size;
  start_ = 0;
  end_ = len;
}

bool ByteBuffer::Shift(size_t size) {
  if (size > Length())
    return false;
  // Length() depends on start_, so end_ is computed and the bytes are moved before start_ goes to
  // 0. Source and target may overlap, hence memmove.
  end_ = Length() - size;
  std::memmove(bytes_.get(), bytes_.get() + start_ + size, end_);
  start_ = 0;
  return true;
}

}  // namespace vesk_base
