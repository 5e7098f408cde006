/*
 * Writes and reads single fields as a key followed by a value, and steps over fields the caller
 * does not know. SkipField and SkipMessage call each other for nested groups, bounded by the input
 * stream's recursion limit. With a list the skipped values are recorded there, and each group gets
 * a list of its own.
 */
#include "pbwire/wire_format_lite.h"

#include "pbwire/message_lite.h"
#include "pbwire/unknown_field_list.h"

namespace pbwire {

void WireFormatLite::WriteInt32(int field_number, int32_t value,
                                CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_VARINT));
  // A negative value is sign-extended to 64 bits and takes ten bytes, which is what Int32Size
  // counts. Writing only 32 bits would make the output shorter than the computed size.
  if (value < 0) {
    output->WriteVarint64(static_cast<uint64_t>(static_cast<int64_t>(value)));
  } else {
    output->WriteVarint32(static_cast<uint32_t>(value));
  }
}

void WireFormatLite::WriteSInt32(int field_number, int32_t value,
                                 CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_VARINT));
  // ZigZag keeps small negative numbers short: -1 becomes 1 and 1 becomes 2, one byte each.
  output->WriteVarint32(ZigZagEncode32(value));
}

void WireFormatLite::WriteBytes(int field_number, const std::string& value,
                                CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_LENGTH_DELIMITED));
  output->WriteVarint32(static_cast<uint32_t>(value.size()));
  output->WriteRaw(value.data(), static_cast<int>(value.size()));
}

void WireFormatLite::WriteMessage(int field_number, const MessageLite& value,
                                  CodedOutputStream* output) {
  output->WriteTag(MakeTag(field_number, WIRETYPE_LENGTH_DELIMITED));
  // The length prefix is the cached size, so ByteSize must have run since the last change to the
  // message; a stale size would not match the bytes that follow.
  output->WriteVarint32(static_cast<uint32_t>(value.GetCachedSize()));
  value.SerializeWithCachedSizes(output);
}

bool WireFormatLite::ReadInt32(CodedInputStream* input, int32_t* value) {
  uint32_t n;
  if (!input->ReadVarint32(&n)) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

bool WireFormatLite::ReadSInt32(CodedInputStream* input, int32_t* value) {
  uint32_t n;
  if (!input->ReadVarint32(&n)) return false;
  *value = ZigZagDecode32(n);
  return true;
}

bool WireFormatLite::ReadBytes(CodedInputStream* input, std::string* value) {
  uint32_t length;
  if (!input->ReadVarint32(&length)) return false;
  // A length beyond 2^31 - 1 reads as negative and fails.
  return input->ReadString(value, static_cast<int>(length));
}

bool WireFormatLite::SkipField(CodedInputStream* input, uint32_t tag,
                               UnknownFieldList* unknown_fields) {
  const int number = GetTagFieldNumber(tag);
  switch (GetTagWireType(tag)) {
    case WIRETYPE_VARINT: {
      uint64_t value;
      if (!input->ReadVarint64(&value)) return false;
      if (unknown_fields) unknown_fields->AddVarint(number, value);
      return true;
    }
    case WIRETYPE_FIXED64: {
      uint64_t value;
      if (!input->ReadLittleEndian64(&value)) return false;
      if (unknown_fields) unknown_fields->AddFixed64(number, value);
      return true;
    }
    case WIRETYPE_LENGTH_DELIMITED: {
      uint32_t length;
      if (!input->ReadVarint32(&length)) return false;
      if (unknown_fields) {
        // The record is added before the read, so a failed read still leaves a record in the list.
        // Numeric fields are read first and added only on success.
        return input->ReadString(unknown_fields->AddLengthDelimited(number),
                                 static_cast<int>(length));
      }
      return input->Skip(static_cast<int>(length));
    }
    case WIRETYPE_START_GROUP: {
      if (!input->IncrementRecursionDepth()) {
        // The depth is lowered on refusal too, which pairs every increment with one decrement.
        input->DecrementRecursionDepth();
        return false;
      }
      bool skipped = SkipMessage(
          input, unknown_fields ? unknown_fields->AddGroup(number) : nullptr);
      input->DecrementRecursionDepth();
      // SkipMessage returns true at any end-group tag and at the end of input, so the last tag
      // decides: group 5 must close with 0x2C, and 0x34, the end of group 6, fails.
      return skipped && input->LastTagWas(MakeTag(number, WIRETYPE_END_GROUP));
    }
    case WIRETYPE_END_GROUP:
      // SkipMessage takes end-group tags itself, so one arriving here was passed in directly and
      // has no open group.
      return false;
    case WIRETYPE_FIXED32: {
      uint32_t value;
      if (!input->ReadLittleEndian32(&value)) return false;
      if (unknown_fields) unknown_fields->AddFixed32(number, value);
      return true;
    }
    default:
      return false;  // wire types 6 and 7
  }
}

bool WireFormatLite::SkipMessage(CodedInputStream* input,
                                 UnknownFieldList* unknown_fields) {
  while (true) {
    uint32_t tag = input->ReadTag();
    // Both ways of stopping return true; the caller has to tell them apart, by the last tag or by
    // whether the whole input was consumed.
    if (tag == 0) return true;  // end of input
    if (GetTagWireType(tag) == WIRETYPE_END_GROUP) return true;
    if (!SkipField(input, tag, unknown_fields)) return false;
  }
}

}  // namespace pbwire
