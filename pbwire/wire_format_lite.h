// Field-level encoding of the wire format: keys, sizes, writers, readers
// and the skipping of unknown fields.
#ifndef PBWIRE_WIRE_FORMAT_LITE_H_
#define PBWIRE_WIRE_FORMAT_LITE_H_

#include <cstdint>
#include <string>

#include "pbwire/io/coded_stream.h"

namespace pbwire {

class MessageLite;
class UnknownFieldList;

class WireFormatLite {
 public:
  enum WireType {
    WIRETYPE_VARINT = 0,
    WIRETYPE_FIXED64 = 1,
    WIRETYPE_LENGTH_DELIMITED = 2,
    WIRETYPE_START_GROUP = 3,
    WIRETYPE_END_GROUP = 4,
    WIRETYPE_FIXED32 = 5,
  };

  static constexpr uint32_t MakeTag(int field_number, WireType type) {
    return (static_cast<uint32_t>(field_number) << 3) | type;
  }
  static constexpr WireType GetTagWireType(uint32_t tag) {
    return static_cast<WireType>(tag & 7);
  }
  static constexpr int GetTagFieldNumber(uint32_t tag) {
    return static_cast<int>(tag >> 3);
  }

  static constexpr uint32_t ZigZagEncode32(int32_t n) {
    return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
  }
  static constexpr int32_t ZigZagDecode32(uint32_t n) {
    return static_cast<int32_t>((n >> 1) ^ (~(n & 1) + 1));
  }

  // Encoded sizes of values, without the key.
  static int Int32Size(int32_t value) {
    return value < 0 ? 10 : CodedOutputStream::VarintSize32(static_cast<uint32_t>(value));
  }
  static int SInt32Size(int32_t value) {
    return CodedOutputStream::VarintSize32(ZigZagEncode32(value));
  }
  static int LengthDelimitedSize(int length) {
    return CodedOutputStream::VarintSize32(static_cast<uint32_t>(length)) + length;
  }

  static void WriteInt32(int field_number, int32_t value, CodedOutputStream* output);
  static void WriteSInt32(int field_number, int32_t value, CodedOutputStream* output);
  static void WriteBytes(int field_number, const std::string& value,
                         CodedOutputStream* output);
  // Uses the cached size of |value| from the sizing pass before the write.
  static void WriteMessage(int field_number, const MessageLite& value,
                           CodedOutputStream* output);

  static bool ReadInt32(CodedInputStream* input, int32_t* value);
  static bool ReadSInt32(CodedInputStream* input, int32_t* value);
  static bool ReadBytes(CodedInputStream* input, std::string* value);

  // Skips one field whose tag was read; with a list, keeps it there.
  static bool SkipField(CodedInputStream* input, uint32_t tag,
                        UnknownFieldList* unknown_fields);
  // Skips fields up to the end of the input or of a group.
  static bool SkipMessage(CodedInputStream* input, UnknownFieldList* unknown_fields);
};

}  // namespace pbwire

#endif  // PBWIRE_WIRE_FORMAT_LITE_H_
