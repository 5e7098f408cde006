/*
 * Turns a "javascript:" URL into a function name and a string argument without running any script.
 * ParseJavascriptCall first percent-decodes the whole URL, then walks over it once with a position
 * that the helpers move forward. ReadSingleQuoted resolves the escapes and writes characters given
 * by number as UTF-8. Any departure from the one accepted form returns false, and the caller's
 * outputs are written only after the last check.
 */
#include "hosts/browserhost/javascripturl.h"

#include <cstdint>

namespace platform {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Needs exactly |digits| digits within the string. On failure |*value| keeps its old content,
// which lets callers try it and fall back.
bool ReadHex(const std::string& s, size_t pos, int digits, uint32_t* value) {
  if (pos + digits > s.size())
    return false;
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(s[pos + i]);
    if (h < 0)
      return false;
    v = v * 16 + static_cast<uint32_t>(h);
  }
  *value = v;
  return true;
}

// Picks one to four bytes by the size of the code point. 0x2028 lies below 0x10000 and gives
// three: E2 80 A8.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '$';
}

// The dot is accepted so that a member such as ns.recv is read as one name.
bool IsIdentifierPart(char c) {
  return IsIdentifierStart(c) || (c >= '0' && c <= '9') || c == '.';
}

void SkipBlanks(const std::string& s, size_t* pos) {
  while (*pos < s.size() && (s[*pos] == ' ' || s[*pos] == '\t'))
    ++*pos;
}

// The string literal starting after the opening quote at |*pos|; leaves
// |*pos| after the closing quote.
bool ReadSingleQuoted(const std::string& s, size_t* pos, std::string* out) {
  // Works on a copy of the position, so |*pos| moves only when the closing quote is found. |*out|
  // may hold part of the text after a failure.
  size_t i = *pos;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'') {
      *pos = i + 1;
      return true;
    }
    if (c == '\n' || c == '\r')
      return false;
    // U+2028 / U+2029 end a line too.
    if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
        (s[i + 2] == '\xA8' || s[i + 2] == '\xA9'))
      return false;
    if (c != '\\') {
      *out += c;
      ++i;
      continue;
    }
    if (++i >= s.size())
      return false;
    char e = s[i++];
    uint32_t cp = 0;
    switch (e) {
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'v': *out += '\v'; break;
      case '0': *out += '\0'; break;
      case 'x':
        if (!ReadHex(s, i, 2, &cp))
          return false;
        i += 2;
        // The two digits name a code point, not a byte: \xE9 is added as the two bytes C3 A9.
        AppendUtf8(cp, out);
        break;
      case 'u': {
        if (!ReadHex(s, i, 4, &cp))
          return false;
        i += 4;
        uint32_t low = 0;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 <= s.size() &&
            s[i] == '\\' && s[i + 1] == 'u' && ReadHex(s, i + 2, 4, &low) &&
            low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        AppendUtf8(cp, out);
        break;
      }
      case '\n':
      case '\r':
        return false;
      default:
        // \\, \', \" and every other character stand for themselves.
        *out += e;
    }
  }
  return false;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t byte = 0;
    // One pass, so decoded text is not decoded again: %2541 gives %41. With fewer than two digits
    // after it, the "%" is copied as it stands.
    if (text[i] == '%' && ReadHex(text, i + 1, 2, &byte)) {
      out += static_cast<char>(byte);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ParseJavascriptCall(const std::string& url, std::string* function,
                         std::string* argument) {
  static const char kScheme[] = "javascript:";
  // Decoding comes before parsing, so an encoded %27 counts as an apostrophe and ends the string
  // like a plain one.
  std::string s = PercentDecode(url);
  if (s.compare(0, sizeof(kScheme) - 1, kScheme) != 0)
    return false;
  size_t pos = sizeof(kScheme) - 1;
  SkipBlanks(s, &pos);
  if (pos >= s.size() || !IsIdentifierStart(s[pos]))
    return false;
  size_t start = pos;
  while (pos < s.size() && IsIdentifierPart(s[pos]))
    ++pos;
  std::string name = s.substr(start, pos - start);
  SkipBlanks(s, &pos);
  if (pos >= s.size() || s[pos++] != '(')
    return false;
  SkipBlanks(s, &pos);
  if (pos >= s.size() || s[pos++] != '\'')
    return false;
  std::string arg;
  if (!ReadSingleQuoted(s, &pos, &arg))
    return false;
  SkipBlanks(s, &pos);
  if (pos >= s.size() || s[pos++] != ')')
    return false;
  SkipBlanks(s, &pos);
  if (pos < s.size() && s[pos] == ';')
    ++pos;
  SkipBlanks(s, &pos);
  // Anything left over, such as a second statement, makes the whole URL fail.
  if (pos != s.size())
    return false;
  *function = name;
  *argument = arg;
  return true;
}

}  // namespace platform
