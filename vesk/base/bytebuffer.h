// A growable byte buffer for building and parsing byte-level messages.
//
// It keeps a read position and a write position over one owned block; the
// unread bytes lie between them (Data(), Length()). Integers are written
// and read in network byte order unless the buffer was made for the
// machine's order.
#ifndef VESK_BASE_BYTEBUFFER_H_
#define VESK_BASE_BYTEBUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vesk_base {

class ByteBuffer {
 public:
  enum ByteOrder {
    ORDER_BIG_ENDIAN = 0,  // network order
    ORDER_MACHINE = 1,     // as the value lies in memory
  };

  static constexpr size_t kDefaultCapacity = 4096;

  // Empty, kDefaultCapacity bytes of room.
  ByteBuffer();
  explicit ByteBuffer(ByteOrder byte_order);
  // A copy of |bytes|, capacity exactly |len|, big-endian. With null
  // |bytes| the buffer is empty but keeps the capacity.
  ByteBuffer(const char* bytes, size_t len);
  ~ByteBuffer();

  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // The unread bytes, in place.
  const char* Data() const { return bytes_.get() + start_; }
  size_t Length() const { return end_ - start_; }
  size_t Capacity() const { return size_; }
  ByteOrder Order() const { return byte_order_; }

  // Each read returns false, and changes nothing, when the output is null
  // or fewer bytes than it needs are unread.
  bool ReadUInt8(uint8_t* val);
  bool ReadUInt16(uint16_t* val);
  bool ReadUInt32(uint32_t* val);
  bool ReadUInt64(uint64_t* val);
  bool ReadBytes(char* val, size_t len);
  // Appends the next |len| bytes to |val| (it is not cleared first).
  bool ReadString(std::string* val, size_t len);
  // Skips |len| unread bytes.
  bool Consume(size_t len);

  // Writes grow the buffer as needed.
  void WriteUInt8(uint8_t val);
  void WriteUInt16(uint16_t val);
  void WriteUInt32(uint32_t val);
  void WriteUInt64(uint64_t val);
  void WriteBytes(const char* val, size_t len);
  // The string's bytes, without length or terminator.
  void WriteString(const std::string& val);

  // Drops |len| unread bytes and moves the rest to the start of the block;
  // the read position is then 0. False, with nothing changed, when fewer
  // than |len| bytes are unread. Shift(0) only compacts.
  bool Shift(size_t len);
  // Puts the read position back to 0 without moving any bytes.
  void ResetReadPosition() { start_ = 0; }

 private:
  void Resize(size_t size);
  void WriteInteger(uint64_t val, size_t width);
  bool ReadInteger(uint64_t* val, size_t width);

  std::unique_ptr<char[]> bytes_;
  size_t size_;   // capacity of the block
  size_t start_;  // read position
  size_t end_;    // write position
  ByteOrder byte_order_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_BYTEBUFFER_H_
