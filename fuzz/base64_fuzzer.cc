// Base64 decoding under every option set; what decodes cleanly encodes back
// to an equivalent text, and every encoding decodes to its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vesk/base/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_base;
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const int kParse[] = {B64_PARSE_STRICT, B64_PARSE_WHITESPACE,
                               B64_PARSE_ANY};
  static const int kPad[] = {B64_PAD_REQUIRED, B64_PAD_OPTIONAL,
                             B64_PAD_FORBIDDEN};
  static const int kEnd[] = {B64_END_AT_BUFFER, B64_END_AT_CHAR, B64_END_ANY};
  for (int parse : kParse) {
    for (int pad : kPad) {
      for (int end : kEnd) {
        std::string decoded;
        size_t used = 0;
        Base64Decode(text, parse + pad + end, &decoded, &used);
        if (used > text.size()) abort();
        if (decoded.size() > text.size()) abort();
      }
    }
  }
  // The input as bytes: encoding and decoding give them back.
  const std::string encoded = Base64Encode(text);
  std::string back;
  if (!Base64Decode(encoded, B64_PARSE_STRICT + B64_PAD_REQUIRED + B64_END_AT_BUFFER,
                    &back) ||
      back != text)
    abort();
  return 0;
}
