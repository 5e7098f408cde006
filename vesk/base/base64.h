// Base64 (RFC 4648 alphabet, "=" padding) with a configurable decoder.
#ifndef VESK_BASE_BASE64_H_
#define VESK_BASE_BASE64_H_

#include <cstddef>
#include <string>

namespace vesk_base {

// Decoding options: one value of each group, added together.
enum Base64DecodeOption {
  // How to parse.
  B64_PARSE_STRICT = 1,      // stop at white space and at anything invalid
  B64_PARSE_WHITESPACE = 2,  // skip white space, stop at anything invalid
  B64_PARSE_ANY = 3,         // skip white space, invalid bytes, stray "="
  // Padding of a final partial group.
  B64_PAD_REQUIRED = 4,
  B64_PAD_OPTIONAL = 8,
  B64_PAD_FORBIDDEN = 12,  // "=" counts as an invalid byte
  // Where decoding may end.
  B64_END_AT_BUFFER = 16,  // all input must be used
  B64_END_AT_CHAR = 32,    // may stop at the first byte it cannot use
  B64_END_ANY = 48,        // as AT_CHAR; leftover low bits need not be 0
};

class Base64 {
 public:
  // Replaces |result| with the padded Base64 text of the bytes, no line
  // breaks.
  static void EncodeFromArray(const void* data, size_t len,
                              std::string* result);

  // Decodes |len| characters of |data| under |options| into |result|
  // (cleared first). |data_used|, when given, receives the count of input
  // bytes used. The bytes decoded before a failure are kept in |result|.
  static bool DecodeFromArray(const char* data, size_t len, int options,
                              std::string* result, size_t* data_used);

  // The alphabet character after |ch| ('A' after '/'). False when |next_ch|
  // is null or |ch| is not one of the 64.
  static bool GetNextBase64Char(char ch, char* next_ch);
};

// Standard padded Base64 of the bytes of |data|.
std::string Base64Encode(const std::string& data);

// Base64::DecodeFromArray over |data| with |options|.
bool Base64Decode(const std::string& data, int options, std::string* result,
                  size_t* data_used = nullptr);

}  // namespace vesk_base

#endif  // VESK_BASE_BASE64_H_
