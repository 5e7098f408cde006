/*
 * Turns bytes into base64 text and back, with the decoder's strictness set by option bits.
 * DecodeFromArray takes the input in groups of up to four sextets from GetNextQuantum, which
 * classifies each byte through a lookup table. It turns a group into at most three bytes, and a
 * short group ends the decoding. Leftover bits, padding and the end position are then checked
 * against the options.
 */
#include "vesk/base/base64.h"

#include <array>
#include <cstdint>

namespace vesk_base {

namespace {

// A character's position is its sextet value, so the same string serves encoding and the building
// of the decode table.
constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Classes of input bytes beside the sextet values 0-63.
constexpr uint8_t kPad = 0xFD;
constexpr uint8_t kSpace = 0xFE;
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  // Everything starts as invalid, so only the bytes set below have a meaning.
  std::array<uint8_t, 256> table{};
  for (auto& entry : table)
    entry = kInvalid;
  for (uint8_t i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  table['='] = kPad;
  // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
  for (int c = 9; c <= 13; ++c)
    table[c] = kSpace;
  table[' '] = kSpace;
  return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

// The options are three two-bit fields in one int: parse in bits 0-1, padding in bits 2-3, end in
// bits 4-5.
constexpr int kParseMask = 3;
constexpr int kPadMask = 12;
constexpr int kEndMask = 48;

// Collects the next group of up to 4 sextets into |quantum| (missing ones
// are 0) and returns how many there are. A byte that ends the group is left
// unconsumed; padding that does not complete the group is given back.
size_t GetNextQuantum(int parse, bool pad_is_invalid, const char* data,
                      size_t len, size_t* pos, uint8_t quantum[4],
                      bool* padded) {
  size_t sextets = 0;
  size_t pads = 0;
  size_t pad_start = 0;
  // The position advances only in the loop header, so a break leaves it on the byte that ended the
  // group.
  for (; sextets < 4 && *pos < len; ++*pos) {
    const uint8_t v = kDecodeTable[static_cast<unsigned char>(data[*pos])];
    if (v == kInvalid || (pad_is_invalid && v == kPad)) {
      if (parse != B64_PARSE_ANY)
        break;
    } else if (v == kSpace) {
      if (parse == B64_PARSE_STRICT)
        break;
    } else if (v == kPad) {
      // Padding may only follow two or three sextets and fill the group up to four: QQ== is
      // complete, while Q= is not accepted as padding.
      if (sextets < 2 || sextets + pads >= 4) {
        // Padding cannot stand here.
        if (parse != B64_PARSE_ANY)
          break;
      } else if (++pads == 1) {
        pad_start = *pos;
      }
    } else {
      if (pads > 0) {
        // Data after padding.
        if (parse != B64_PARSE_ANY)
          break;
        pads = 0;
      }
      quantum[sextets++] = v;
    }
  }
  for (size_t i = sextets; i < 4; ++i)
    quantum[i] = 0;
  *padded = sextets + pads == 4;
  // In QQ=x the single pad does not complete the group, so the position goes back to the = at
  // index 2.
  if (!*padded && pads > 0)
    *pos = pad_start;
  return sextets;
}

}  // namespace

void Base64::EncodeFromArray(const void* data, size_t len,
                             std::string* result) {
  const unsigned char* in = static_cast<const unsigned char*>(data);
  result->clear();
  // Rounds up to whole groups: 4 input bytes need (4 + 2) / 3 * 4 = 8 characters.
  result->reserve((len + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    // Three bytes form a 24-bit number that is cut into four sextets from the top.
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) |
                       in[i + 2];
    result->push_back(kAlphabet[(v >> 18) & 0x3F]);
    result->push_back(kAlphabet[(v >> 12) & 0x3F]);
    result->push_back(kAlphabet[(v >> 6) & 0x3F]);
    result->push_back(kAlphabet[v & 0x3F]);
  }
  // One leftover byte gives two characters and two pads, two give three characters and one pad.
  // The byte 0x41 becomes QQ==.
  if (i < len) {
    uint32_t v = uint32_t{in[i]} << 16;
    if (i + 1 < len)
      v |= uint32_t{in[i + 1]} << 8;
    result->push_back(kAlphabet[(v >> 18) & 0x3F]);
    result->push_back(kAlphabet[(v >> 12) & 0x3F]);
    result->push_back(i + 1 < len ? kAlphabet[(v >> 6) & 0x3F] : '=');
    result->push_back('=');
  }
}

bool Base64::DecodeFromArray(const char* data, size_t len, int options,
                             std::string* result, size_t* data_used) {
  const int parse = options & kParseMask;
  const int pad = options & kPadMask;
  const int end = options & kEndMask;

  // Bytes decoded before an error stay in the result, so the return value must be checked.
  result->clear();
  result->reserve(len);

  size_t pos = 0;
  bool success = true;
  while (pos < len) {
    uint8_t q[4];
    bool padded;
    const size_t sextets = GetNextQuantum(parse, pad == B64_PAD_FORBIDDEN,
                                          data, len, &pos, q, &padded);
    // |next| is the byte being assembled; when the group stops short it
    // holds the leftover bits, which must be zero.
    uint8_t next = static_cast<uint8_t>((q[0] << 2) | (q[1] >> 4));
    if (sextets >= 2) {
      result->push_back(static_cast<char>(next));
      next = static_cast<uint8_t>((q[1] << 4) | (q[2] >> 2));
      if (sextets >= 3) {
        result->push_back(static_cast<char>(next));
        next = static_cast<uint8_t>((q[2] << 6) | q[3]);
        if (sextets >= 4) {
          result->push_back(static_cast<char>(next));
          next = 0;
        }
      }
    }
    if (sextets < 4) {
      // For QQ== the low four bits of the second sextet, 16, are zero. In QR== it is 17, which
      // leaves a bit over and fails unless B64_END_ANY is set.
      if (end != B64_END_ANY && next != 0)
        success = false;
      if (pad == B64_PAD_REQUIRED && !padded)
        success = false;
      break;
    }
  }
  // Input left after the last group is an error only under this option; otherwise data_used tells
  // the caller where decoding stopped.
  if (end == B64_END_AT_BUFFER && pos != len)
    success = false;
  if (data_used != nullptr)
    *data_used = pos;
  return success;
}

bool Base64::GetNextBase64Char(char ch, char* next_ch) {
  if (next_ch == nullptr)
    return false;
  const uint8_t v = kDecodeTable[static_cast<unsigned char>(ch)];
  // Padding, whitespace and invalid bytes have table values above 63, so they are refused and
  // next_ch stays untouched. For valid characters the successor wraps, so / is followed by A.
  if (v >= 64)
    return false;
  *next_ch = kAlphabet[(v + 1) % 64];
  return true;
}

std::string Base64Encode(const std::string& data) {
  std::string result;
  Base64::EncodeFromArray(data.data(), data.size(), &result);
  return result;
}

bool Base64Decode(const std::string& data, int options, std::string* result,
                  size_t* data_used) {
  return Base64::DecodeFromArray(data.data(), data.size(), options, result,
                                 data_used);
}

}  // namespace vesk_base
