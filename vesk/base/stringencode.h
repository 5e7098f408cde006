// UTF-8/UTF-16 conversion, lower-case hexadecimal, escaping and tokenizing.
#ifndef VESK_BASE_STRINGENCODE_H_
#define VESK_BASE_STRINGENCODE_H_

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace vesk_base {

// UTF-8 inside the program, UTF-16 at interfaces that take wide text. Invalid
// input never fails: each ill-formed UTF-8 sequence and each unpaired
// surrogate becomes U+FFFD. Embedded NULs are kept.
std::string ToUtf8(const char16_t* wide, size_t count);
std::u16string ToUtf16(const char* utf8, size_t count);
std::u16string ToUtf16(const std::string& utf8);

// "0123456789abcdef"[value], or '!' for a value above 15.
char hex_encode(unsigned char value);
// Writes two digits per source byte for at most (buflen - 1) / 2 bytes, then
// a NUL; returns the number of digits written (0 when buflen is 0).
size_t hex_encode(char* buffer, size_t buflen, const char* source,
                  size_t srclen);
std::string hex_encode(const char* source, size_t srclen);

// Copies |source|, writing |escape| and two hex digits for the escape
// character itself and for every character of |illegal| (a NUL byte, which
// would cut a name short, is escaped too). Stops before a character that
// would not fit with the terminating NUL; returns the bytes written, 0 for a
// buflen of 0.
size_t escape(char* buffer, size_t buflen, const char* source, size_t srclen,
              const char* illegal, char escape);

// Percent-encodes the characters that may not stand in a URL (controls,
// DEL, blank and " # $ % & + , / : ; < = > ? @ [ \ ] ^ ` { | }) and every
// byte of 0x80 and above. With a null buffer returns the size needed,
// 3 * srclen + 1; otherwise fits and terminates like escape().
size_t url_encode(char* buffer, size_t buflen, const char* source,
                  size_t srclen);

// A transform in the form of url_encode.
typedef size_t (*Transform)(char* buffer, size_t buflen, const char* source,
                            size_t srclen);
// Runs |t| over |source| into a buffer of the size |t| asks for.
std::string s_transform(const std::string& source, Transform t);

// The non-empty pieces between delimiters, into a cleared |fields|; returns
// their count.
size_t tokenize(const std::string& source, char delimiter,
                std::vector<std::string>* fields);
// Appends the tokenize() pieces to |fields|; returns its size (0 when null).
size_t tokenize_append(const std::string& source, char delimiter,
                       std::vector<std::string>* fields);
// Like tokenize(), but the text between |start_mark| and the next
// |end_mark| is one field, delimiters and all (even when empty). Returns the
// vector's size (0 when null).
size_t tokenize_with_marks(const std::string& source, char delimiter,
                           char start_mark, char end_mark,
                           std::vector<std::string>* fields);
// Like split(), keeping empty fields, but the text between |start_mark| and
// the next |end_mark| belongs to the field it stands in, without the marks
// and with its delimiters: "a \"b c\"" gives "a" and "b c". A start mark
// without an end mark after it is an ordinary character. Returns the count
// (0 when |fields| is null).
size_t tokenize_with_empty_tokens(const std::string& source, char delimiter,
                                  char start_mark, char end_mark,
                                  std::vector<std::string>* fields);
// Every piece between delimiters, empty ones included: n delimiters give
// n + 1 fields. Returns the count.
size_t split(const std::string& source, char delimiter,
             std::vector<std::string>* fields);

// Formats |t| as a string stream does by default; false when it fails.
template <class T>
bool ToString(const T& t, std::string* s) {
  if (!s)
    return false;
  std::ostringstream oss;
  oss << t;
  if (oss.fail())
    return false;
  *s = oss.str();
  return true;
}

}  // namespace vesk_base

#endif  // VESK_BASE_STRINGENCODE_H_
