/*
 * Turns messages into bytes and back on top of the virtual methods that concrete classes supply.
 * Writing takes two passes: ByteSize computes and caches the sizes, then the serialiser relies on
 * those cached values, so the message must not change in between. Parsing clears the message,
 * merges the input and then checks that all of it was used.
 */
#include "pbwire/message_lite.h"

#include <cstdlib>

#include "pbwire/io/zero_copy_stream_impl_lite.h"
#include "pbwire/stubs/common.h"

namespace pbwire {

namespace {

const char kMessageLiteUnit[] = "pbwire/message_lite.cc";

// Reached when the bytes written differ from the size computed first. A recomputed size that also
// differs points to a change during the write; otherwise sizing and writing disagree.
[[noreturn]] void ByteSizeConsistencyError(int byte_size_before_serialization,
                                           int byte_size_after_serialization,
                                           int bytes_produced_by_serialization) {
  PBWIRE_CHECK_EQ(byte_size_before_serialization, byte_size_after_serialization,
                  kMessageLiteUnit)
      << "Protocol message was modified concurrently during serialization.";
  PBWIRE_CHECK_EQ(bytes_produced_by_serialization, byte_size_before_serialization,
                  kMessageLiteUnit)
      << "Byte size calculation and serialization were inconsistent.  This "
         "may indicate a bug in pbwire or it may be caused by concurrent "
         "modification of the message.";
  PBWIRE_LOG(FATAL, kMessageLiteUnit)
      << "This shouldn't be called if all the sizes are equal.";
  // Keeps the noreturn promise, since the log statement is an ordinary call to the compiler.
  std::abort();
}

}  // namespace

MessageLite::~MessageLite() {}

std::string MessageLite::InitializationErrorString() const {
  return "(cannot determine missing fields for lite message)";
}

uint8_t* MessageLite::SerializeWithCachedSizesToArray(uint8_t* target) const {
  int size = GetCachedSize();
  // The sink ends at the cached size, so a longer encoding finds no room instead of running past
  // the target.
  ArrayOutputStream out(target, size);
  {
    CodedOutputStream coded_out(&out);
    SerializeWithCachedSizes(&coded_out);
    PBWIRE_CHECK(!coded_out.HadError(), kMessageLiteUnit);
  }
  return target + size;
}

bool MessageLite::AppendToString(std::string* output) const {
  size_t old_size = output->size();
  int byte_size = ByteSize();
  output->resize(old_size + byte_size);
  if (byte_size == 0) return true;
  uint8_t* start = reinterpret_cast<uint8_t*>(&(*output)[old_size]);
  uint8_t* end = SerializeWithCachedSizesToArray(start);
  if (end - start != byte_size) {
    ByteSizeConsistencyError(byte_size, ByteSize(), static_cast<int>(end - start));
  }
  return true;
}

bool MessageLite::SerializeToString(std::string* output) const {
  output->clear();
  return AppendToString(output);
}

bool MessageLite::ParsePartialFromArray(const void* data, int size) {
  Clear();
  CodedInputStream input(static_cast<const uint8_t*>(data), size);
  // A merge can also succeed by stopping at an end-group tag, so success alone does not prove that
  // the whole input was read.
  return MergePartialFromCodedStream(&input) && input.ConsumedEntireMessage();
}

bool MessageLite::ParseFromArray(const void* data, int size) {
  return ParsePartialFromArray(data, size) && IsInitialized();
}

}  // namespace pbwire
