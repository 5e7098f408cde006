// Tolerant accessors over JSON values.
//
// Messages from pages and peers are read through these: numbers and booleans
// may arrive as strings, and absence or a type mismatch is reported as false
// rather than by an exception. None of them throws.

#ifndef VESK_BASE_JSON_H_
#define VESK_BASE_JSON_H_

#include <json/json.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vesk_base {

// Conversions of one value; each returns false on failure.
//
// A string is parsed in base 10 and must be consumed whole, be non-empty and
// be in range; |out| receives the parsed number even when the result is
// false (clamped to the type's limits when out of range). Any other value
// succeeds when the JSON library finds it convertible, and |out| is then the
// library's conversion.
bool GetIntFromJson(const Json::Value& in, int* out);
// As above, unsigned; a string with a minus sign is out of range.
bool GetUIntFromJson(const Json::Value& in, unsigned int* out);
// As above with a decimal floating-point parse (no hexadecimal, infinity or
// NaN spellings).
bool GetDoubleFromJson(const Json::Value& in, double* out);
// The strings "true" and "false" exactly; any other string fails and leaves
// |out| unchanged.
bool GetBoolFromJson(const Json::Value& in, bool* out);
// A string unchanged, a boolean as "true"/"false", a number as a default
// formatted output stream writes it (reals with six significant digits).
// Null, arrays and objects fail.
bool GetStringFromJson(const Json::Value& in, std::string* out);

// Elements of an array: false unless |in| is an array and |n| a valid index.
bool GetValueFromJsonArray(const Json::Value& in, size_t n, Json::Value* out);
bool GetIntFromJsonArray(const Json::Value& in, size_t n, int* out);
bool GetUIntFromJsonArray(const Json::Value& in, size_t n, unsigned int* out);
bool GetDoubleFromJsonArray(const Json::Value& in, size_t n, double* out);
bool GetBoolFromJsonArray(const Json::Value& in, size_t n, bool* out);
bool GetStringFromJsonArray(const Json::Value& in, size_t n, std::string* out);

// Members of an object: false unless |in| is an object that has |k|.
bool GetValueFromJsonObject(const Json::Value& in, const std::string& k,
                            Json::Value* out);
bool GetIntFromJsonObject(const Json::Value& in, const std::string& k,
                          int* out);
bool GetUIntFromJsonObject(const Json::Value& in, const std::string& k,
                           unsigned int* out);
bool GetDoubleFromJsonObject(const Json::Value& in, const std::string& k,
                             double* out);
bool GetBoolFromJsonObject(const Json::Value& in, const std::string& k,
                           bool* out);
bool GetStringFromJsonObject(const Json::Value& in, const std::string& k,
                             std::string* out);

// A JSON array of |strings|, in order.
Json::Value StringVectorToJsonValue(const std::vector<std::string>& strings);
// Clears |out|, then appends the elements of the array |value| in order.
// False when |value| is not an array or at the first element that is not a
// string (the elements before it stay in |out|).
bool JsonArrayToStringVector(const Json::Value& value,
                             std::vector<std::string>* out);

// Parses |text| as one JSON value (comments are not kept). False, with the
// reader's message in |errors| (may be null), on malformed text and on
// nesting deeper than the reader allows, which it reports by throwing.
bool ParseJson(const std::string& text, Json::Value* value,
               std::string* errors);

// Compact text of |json|, with no trailing line feed.
std::string JsonValueToString(const Json::Value& json);

}  // namespace vesk_base

#endif  // VESK_BASE_JSON_H_
