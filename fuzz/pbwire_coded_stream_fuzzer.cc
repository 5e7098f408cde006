// Skips every field of the input through the coded input stream, keeping
// unknown fields, with the input lent in small blocks so that the refill
// paths run; the first byte picks the block size.
#include <cstddef>
#include <cstdint>

#include "pbwire/io/coded_stream.h"
#include "pbwire/io/zero_copy_stream_impl_lite.h"
#include "pbwire/unknown_field_list.h"
#include "pbwire/wire_format_lite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  int block = data[0] % 17;  // 0: the whole input in one block
  pbwire::ArrayInputStream source(data + 1, static_cast<int>(size - 1), block);
  pbwire::CodedInputStream input(&source);
  input.SetTotalBytesLimit(1 << 16, -1);
  pbwire::UnknownFieldList fields;
  int limit = input.PushLimit(static_cast<int>(size / 2));
  pbwire::WireFormatLite::SkipMessage(&input, &fields);
  input.PopLimit(limit);
  pbwire::WireFormatLite::SkipMessage(&input, nullptr);
  return 0;
}
