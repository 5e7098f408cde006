// Redaction of secrets in log lines that quote page or helper messages.
//
// Every log line that carries a message goes through one of these, in the
// helper and in the plugins: the value of every "kp" member, at any depth,
// is replaced by "REDACTED", and so is the relay token: element 2[0] of a
// "jf" message and the value of every relay auth header line quoted in a
// string (the headers of an "httprequest"). A message longer than
// kLoggedMessageBytes keeps only its first kLoggedMessageBytes bytes (cut at
// a character's start) and says its length: "<head> ... (N bytes)"; a long
// message is neither copied nor written out whole for it.

#ifndef VESK_VERNOSTIN_MESSAGEREDACTION_H_
#define VESK_VERNOSTIN_MESSAGEREDACTION_H_

#include <json/json.h>

#include <string>

namespace ostin {

// The text that replaces a redacted value.
extern const char kRedacted[];
// How much of a message a log line quotes.
inline constexpr size_t kLoggedMessageBytes = 2048;

// Replaces, in place, the value of every "kp" member of every object inside
// |value| (whatever its type) by the string "REDACTED"; likewise the relay
// token of a "jf" message and the relay auth header values in its strings.
void RedactJsonValue(Json::Value* value);

// |text| with the value of every relay auth header line (name in any case)
// replaced by "REDACTED".
std::string RedactHttpHeaders(const std::string& text);

// |text|, an HTTP request's head, with the values of its relay auth, cookie
// and authorization header lines (names in any case) replaced by "REDACTED".
std::string RedactRequestHeaders(const std::string& text);

// The loggable form of a message text. Text that parses as JSON comes back in
// compact form with RedactJsonValue applied; other text (a message cut short,
// say) is scanned for "kp" keys, allowing blanks around the colon, escaped
// quotes inside string values and values of any type, and for relay auth
// header lines; of such a text that starts as a "jf" message only the method
// is kept.
std::string RedactMessage(const std::string& text);

// The compact text of |value| with RedactJsonValue applied to a copy. The
// length a long message says is |total_bytes| when given (the size of the
// text it was parsed from), else that of its compact text.
std::string RedactedJsonText(const Json::Value& value, size_t total_bytes = 0);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_MESSAGEREDACTION_H_
