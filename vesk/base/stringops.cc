#include "vesk/base/stringops.h"

#include <cctype>

namespace vesk_base {

namespace {

bool SameIgnoringCase(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) ==
         std::toupper(static_cast<unsigned char>(b));
}

}  // namespace

bool string_match(const std::string& text, const std::string& pattern) {
  // Greedy matching that, on a mismatch, lets the last "*" take one more
  // character. Patterns come from configuration and pages, so this stays
  // linear in the product of the lengths rather than exponential.
  size_t t = 0;
  size_t p = 0;
  size_t star = std::string::npos;  // position of the last "*" in pattern
  size_t star_text = 0;             // text position that "*" matched up to
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && SameIgnoringCase(text[t], pattern[p])) {
      ++t;
      ++p;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

bool string_match_prefix(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         text.compare(0, prefix.size(), prefix) == 0;
}

bool string_ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string string_trim(const std::string& text) {
  static const char kWhitespace[] = " \n\r\t";
  const size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

}  // namespace vesk_base
