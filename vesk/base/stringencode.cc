/*
 * Converts text between UTF-8 and UTF-16, writes bytes as hex or percent escapes, and cuts strings
 * into fields. Both UTF converters accept malformed input and put U+FFFD in its place. The buffer
 * encoders end their output with a NUL that the returned length leaves out, and stop before an
 * escape that would not fit whole. The std::string forms are built on them, with s_transform
 * asking the encoder for the size first. The field splitters differ in whether empty fields are
 * kept and how marked text is treated.
 */
#include "vesk/base/stringencode.h"

#include <cstdint>
#include <cstring>

namespace vesk_base {

namespace {

// A single UTF-16 unit, and three bytes (EF BF BD) in UTF-8.
constexpr char16_t kReplacement = 0xFFFD;

// Puts the high bits in the lead byte and six bits in each following byte: 0xE9 becomes C3 A9. It
// does not check for surrogates, so callers must replace those first.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Values above 0xFFFF are split into two halves of ten bits. For 0x1F600 the remainder is 0xF600,
// which gives D83D and DE00.
void AppendUtf16(uint32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Character classes of the 128 ASCII codes: bit 1 must be escaped in a URL,
// bit 2 is unsafe in XML.
constexpr unsigned char kUrlUnsafe = 1;
constexpr unsigned char kXmlUnsafe = 2;

struct AsciiClassTable {
  unsigned char cls[128] = {};
  constexpr AsciiClassTable() {
    for (int c = 0; c < 0x20; ++c)
      cls[c] |= kUrlUnsafe;
    cls[0x7F] |= kUrlUnsafe;
    // The percent sign is in the list, so a literal one cannot be mistaken for the start of an
    // escape. Space is there too and becomes %20, not a plus sign.
    for (const char* p = " \"#$%&+,/:;<=>?@[\\]^`{|}"; *p; ++p)
      cls[static_cast<unsigned char>(*p)] |= kUrlUnsafe;
    for (const char* p = "\"&'<>"; *p; ++p)
      cls[static_cast<unsigned char>(*p)] |= kXmlUnsafe;
  }
};

constexpr AsciiClassTable kAsciiClass;

// Every byte of 0x80 and above is escaped too, where the table's ASCII
// classes alone would copy it raw: URLs and request lines carry only ASCII,
// and a raw byte there makes a request a server may refuse or read as
// another.
bool NeedsUrlEscape(unsigned char ch) {
  // The range test must come first: the table has only 128 entries.
  return ch >= 0x80 || (kAsciiClass.cls[ch] & kUrlUnsafe) != 0;
}

}  // namespace

std::string ToUtf8(const char16_t* wide, size_t count) {
  std::string out;
  if (!wide)
    return out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char16_t c = wide[i];
    // The bound is tested before the next unit is read, so a high surrogate at the very end counts
    // as unpaired.
    if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(wide[i + 1])) {
      // Joins the ten low bits of both units: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) +
                    (static_cast<uint32_t>(wide[i + 1]) - 0xDC00);
      AppendUtf8(cp, &out);
      // Skips the low half, which has been used already.
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(kReplacement, &out);
    } else {
      AppendUtf8(c, &out);
    }
  }
  return out;
}

std::u16string ToUtf16(const char* utf8, size_t count) {
  std::u16string out;
  if (!utf8)
    return out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(count);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  size_t i = 0;
  while (i < count) {
    unsigned char b0 = s[i];
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte, which rules out
    // overlong forms, surrogates and values above U+10FFFF.
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    uint32_t cp;
    // C0 and C1 are left out because they could only start overlong forms. Like stray continuation
    // bytes and F5 to FF, they fall through to the last branch and cost one replacement each.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0)
        lo = 0xA0;
      else if (b0 == 0xED)
        hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      // Keeps the payload bits of the lead byte; the loop below shifts in six more for each
      // continuation byte.
      cp = b0 & 0x07;
      if (b0 == 0xF0)
        lo = 0x90;
      else if (b0 == 0xF4)
        hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Consume the longest valid prefix; an ill-formed or cut-short sequence
    // becomes one replacement character.
    size_t j = i + 1;
    size_t got = 0;
    while (got < need && j < count) {
      unsigned char b = s[j];
      if (b < lo || b > hi)
        break;
      cp = (cp << 6) | (b & 0x3F);
      // The narrowed range holds for the second byte only; later ones may be anything from 80 to
      // BF.
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    if (got == need)
      AppendUtf16(cp, &out);
    else
      out.push_back(kReplacement);
    // Resumes at the byte that broke the sequence, so it is not lost: E2 82 41 gives one
    // replacement and then "A". For E2 82 AC all bytes match and the result is 0x20AC.
    i = j;
  }
  return out;
}

std::u16string ToUtf16(const std::string& utf8) {
  return ToUtf16(utf8.data(), utf8.size());
}

// Takes one value of four bits; anything above 15 gives an exclamation mark rather than a read
// past the digits.
char hex_encode(unsigned char value) {
  static const char kHex[] = "0123456789abcdef";
  return value <= 15 ? kHex[value] : '!';
}

size_t hex_encode(char* buffer, size_t buflen, const char* source,
                  size_t srclen) {
  if (!buffer || buflen == 0)
    return 0;
  // Room for whole pairs after one byte is set aside for the NUL. A buffer of 6 holds 2 source
  // bytes, so a longer source is cut without notice other than the returned length.
  size_t bytes = (buflen - 1) / 2;
  if (srclen < bytes)
    bytes = srclen;
  size_t pos = 0;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned char ch = static_cast<unsigned char>(source[i]);
    buffer[pos++] = hex_encode(ch >> 4);
    buffer[pos++] = hex_encode(ch & 0xF);
  }
  buffer[pos] = '\0';
  return pos;
}

std::string hex_encode(const char* source, size_t srclen) {
  // The extra byte is for the NUL that the buffer version writes; the resize then drops it.
  std::string buffer(srclen * 2 + 1, '\0');
  size_t len = hex_encode(buffer.data(), buffer.size(), source, srclen);
  buffer.resize(len);
  return buffer;
}

// Replaces the escape character itself and each character in |illegal| by the escape character and
// two hex digits. With '%' as the escape and "/" as the set, "a/b" becomes "a%2fb".
size_t escape(char* buffer, size_t buflen, const char* source, size_t srclen,
              const char* illegal, char escape) {
  if (!buffer || buflen == 0)
    return 0;
  if (!illegal)
    illegal = "";
  size_t srcpos = 0, bufpos = 0;
  while (srcpos < srclen && bufpos + 1 < buflen) {
    char ch = source[srcpos];
    // A NUL byte is escaped too, though no set names it: copied, it would
    // cut the escaped name short.
    if (ch == escape || ch == '\0' || std::strchr(illegal, ch)) {
      // Three characters and the NUL must fit, so an escape is written whole or not at all. A
      // buffer of 4 takes one escape; with 3 the output is empty.
      if (bufpos + 3 >= buflen)
        break;
      unsigned char u = static_cast<unsigned char>(ch);
      buffer[bufpos++] = escape;
      buffer[bufpos++] = hex_encode(u >> 4);
      buffer[bufpos++] = hex_encode(u & 0xF);
    } else {
      buffer[bufpos++] = ch;
    }
    ++srcpos;
  }
  buffer[bufpos] = '\0';
  return bufpos;
}

size_t url_encode(char* buffer, size_t buflen, const char* source,
                  size_t srclen) {
  // A null buffer asks for the size: three characters for each byte in the worst case, plus the
  // NUL.
  if (!buffer)
    return srclen * 3 + 1;
  if (buflen == 0)
    return 0;
  size_t srcpos = 0, bufpos = 0;
  while (srcpos < srclen && bufpos + 1 < buflen) {
    unsigned char ch = static_cast<unsigned char>(source[srcpos]);
    if (NeedsUrlEscape(ch)) {
      if (bufpos + 3 >= buflen)
        break;
      buffer[bufpos++] = '%';
      buffer[bufpos++] = hex_encode(ch >> 4);
      buffer[bufpos++] = hex_encode(ch & 0xF);
    } else {
      buffer[bufpos++] = static_cast<char>(ch);
    }
    ++srcpos;
  }
  buffer[bufpos] = '\0';
  return bufpos;
}

// The transform must answer a null buffer with a size that includes the NUL, as url_encode does.
// The second call returns the real length, to which the string is cut.
std::string s_transform(const std::string& source, Transform t) {
  // Sized by the transform itself and kept on the heap: the source may be
  // page-supplied text of any length.
  size_t needed = t(nullptr, 0, source.data(), source.size());
  std::string buffer(needed, '\0');
  size_t len = t(buffer.data(), buffer.size(), source.data(), source.size());
  buffer.resize(len);
  return buffer;
}

size_t tokenize(const std::string& source, char delimiter,
                std::vector<std::string>* fields) {
  if (!fields)
    return 0;
  fields->clear();
  return tokenize_append(source, delimiter, fields);
}

// Adds to what |fields| already holds and returns the total, not the number added. Empty fields
// are dropped: "a,,b" split at the comma adds "a" and "b".
size_t tokenize_append(const std::string& source, char delimiter,
                       std::vector<std::string>* fields) {
  if (!fields)
    return 0;
  size_t last = 0;
  // Runs one step past the last character so that the final field is closed like the others.
  for (size_t i = 0; i <= source.size(); ++i) {
    if (i == source.size() || source[i] == delimiter) {
      if (i > last)
        fields->push_back(source.substr(last, i - last));
      last = i + 1;
    }
  }
  return fields->size();
}

// Text between marks becomes a field of its own with its delimiters kept, even when empty or next
// to other text. With quotes as marks and a space as delimiter, the input a"b c"d gives "a", "b c"
// and "d".
size_t tokenize_with_marks(const std::string& source, char delimiter,
                           char start_mark, char end_mark,
                           std::vector<std::string>* fields) {
  if (!fields)
    return 0;
  fields->clear();
  std::string remaining = source;
  while (true) {
    size_t left = remaining.find(start_mark);
    if (left == std::string::npos)
      break;
    // Searches from behind the start mark, so both marks may be the same character. Without an end
    // mark the rest, start mark included, is split as plain text.
    size_t right = remaining.find(end_mark, left + 1);
    if (right == std::string::npos)
      break;
    // The text before the mark is tokenized whole: a delimiter in front of
    // the mark yields no field anyway, and any other character there is
    // data that must be kept.
    tokenize_append(remaining.substr(0, left), delimiter, fields);
    fields->push_back(remaining.substr(left + 1, right - left - 1));
    remaining = remaining.substr(right + 1);
  }
  return tokenize_append(remaining, delimiter, fields);
}

// Marks only shield delimiters here and do not end a field: with quotes and a comma, x"1,2"y,,z
// gives "x1,2y", an empty field and "z".
size_t tokenize_with_empty_tokens(const std::string& source, char delimiter,
                                  char start_mark, char end_mark,
                                  std::vector<std::string>* fields) {
  if (!fields)
    return 0;
  fields->clear();
  std::string field;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == start_mark) {
      const size_t end = source.find(end_mark, i + 1);
      if (end != std::string::npos) {
        field.append(source, i + 1, end - i - 1);
        // Lands on the end mark, which the loop's own increment then steps over.
        i = end;
        continue;
      }
    }
    if (c == delimiter) {
      fields->push_back(field);
      field.clear();
    } else {
      // Also reached by a start mark that has no end mark; it is kept as an ordinary character.
      field.push_back(c);
    }
  }
  // The last field has no delimiter behind it. An empty source therefore yields one empty field.
  fields->push_back(field);
  return fields->size();
}

// Keeps empty fields and knows no marks: "a,,b" gives three fields, and an empty source gives one.
size_t split(const std::string& source, char delimiter,
             std::vector<std::string>* fields) {
  if (!fields)
    return 0;
  fields->clear();
  size_t last = 0;
  for (size_t i = 0; i <= source.size(); ++i) {
    if (i == source.size() || source[i] == delimiter) {
      fields->push_back(source.substr(last, i - last));
      last = i + 1;
    }
  }
  return fields->size();
}

}  // namespace vesk_base
