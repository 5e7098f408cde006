// Wildcard and affix matching, and trimming, of strings.
#ifndef VESK_BASE_STRINGOPS_H_
#define VESK_BASE_STRINGOPS_H_

#include <string>

namespace vesk_base {

// Case-insensitive match in which "*" in |pattern| stands for any run of
// characters, including none. No other character is special.
bool string_match(const std::string& text, const std::string& pattern);

// Case-sensitive.
bool string_match_prefix(const std::string& text, const std::string& prefix);
bool string_ends_with(const std::string& text, const std::string& suffix);

// A copy without leading and trailing blanks, tabs, line feeds and carriage
// returns.
std::string string_trim(const std::string& text);

}  // namespace vesk_base

#endif  // VESK_BASE_STRINGOPS_H_
