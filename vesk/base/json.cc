/*
 * Reads typed values out of JSON that may hold numbers and booleans as strings, and converts
 * between JSON and text. The single-value converters hold the parsing rules. The array and object
 * accessors first fetch an element or member into a local value and then hand it to the matching
 * converter, so the rules exist once. ParseJson and JsonValueToString keep their reader and writer
 * per thread, so calls on different threads share no state and need no lock.
 */
#include "vesk/base/json.h"

#include <exception>
#include <memory>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vesk_base {

namespace {

// strtod also takes hexadecimal and the spellings of infinity and NaN; a
// decimal number contains none of these letters, so a text holding one is
// not taken for a number.
bool HasNonDecimalLetters(const std::string& text) {
  // The letter e is not in the set, so an exponent as in "1e5" is still accepted.
  return text.find_first_of("xXiInN") != std::string::npos;
}

}  // namespace

bool GetIntFromJson(const Json::Value& in, int* out) {
  if (in.isString()) {
    const std::string text = in.asString();
    const char* c_str = text.c_str();
    char* end_ptr = nullptr;
    // strtol sets errno on overflow but never resets it, so a value left by an earlier call would
    // look like a range error.
    errno = 0;
    long value = std::strtol(c_str, &end_ptr, 10);
    bool in_range = errno != ERANGE;
    // long is wider than int here: clamp as a 32-bit parse would.
    if (value > INT_MAX) {
      value = INT_MAX;
      in_range = false;
    } else if (value < INT_MIN) {
      value = INT_MIN;
      in_range = false;
    }
    *out = static_cast<int>(value);
    // The first test refuses text without digits, where strtol leaves the end pointer at the
    // start. The second refuses leftovers: "12abc" stores 12 but returns false. Comparing with
    // size() also refuses text with a NUL character inside, since parsing stops there. Leading
    // blanks pass because strtol skips them.
    return end_ptr != c_str && end_ptr == c_str + text.size() && in_range;
  }
  // The check comes before asInt because the library's conversion throws when a value doesn't fit.
  if (in.isConvertibleTo(Json::intValue)) {
    *out = in.asInt();
    return true;
  }
  return false;
}

bool GetUIntFromJson(const Json::Value& in, unsigned int* out) {
  if (in.isString()) {
    const std::string text = in.asString();
    const char* c_str = text.c_str();
    char* end_ptr = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(c_str, &end_ptr, 10);
    bool in_range = errno != ERANGE;
    // strtoul negates a leading minus sign instead of refusing it, so "-1"
    // would read as the largest unsigned number; it is refused here.
    const char* first = c_str + std::strspn(c_str, " \t\n\v\f\r");
    // |first| skips the same white space strtoul skips, so " -1" is caught as well. Such text
    // stores 0 and returns false, even for "-0". A lone "-" converts nothing and fails in the
    // return below.
    if (*first == '-' && end_ptr != c_str) {
      value = 0;
      in_range = false;
    }
    // Where unsigned long is wider than unsigned int, 4294967296 parses without ERANGE; it is
    // clamped to 4294967295 here and reported as out of range.
    if (value > UINT_MAX) {
      value = UINT_MAX;
      in_range = false;
    }
    *out = static_cast<unsigned int>(value);
    return end_ptr != c_str && end_ptr == c_str + text.size() && in_range;
  }
  if (in.isConvertibleTo(Json::uintValue)) {
    *out = in.asUInt();
    return true;
  }
  return false;
}

bool GetDoubleFromJson(const Json::Value& in, double* out) {
  if (in.isString()) {
    const std::string text = in.asString();
    const char* c_str = text.c_str();
    char* end_ptr = nullptr;
    errno = 0;
    *out = std::strtod(c_str, &end_ptr);
    // |out| is already written when these tests run, so a caller must not use it after false.
    // "0x10", for example, has stored 16 by the time the letter x refuses it.
    return end_ptr != c_str && end_ptr == c_str + text.size() &&
           errno != ERANGE && !HasNonDecimalLetters(text);
  }
  if (in.isConvertibleTo(Json::realValue)) {
    *out = in.asDouble();
    return true;
  }
  return false;
}

bool GetBoolFromJson(const Json::Value& in, bool* out) {
  if (in.isString()) {
    const std::string text = in.asString();
    // The match is exact, so "True", "1" and " true" all fail.
    if (text == "true") {
      *out = true;
      return true;
    }
    if (text == "false") {
      *out = false;
      return true;
    }
    return false;
  }
  if (in.isConvertibleTo(Json::booleanValue)) {
    *out = in.asBool();
    return true;
  }
  return false;
}

bool GetStringFromJson(const Json::Value& in, std::string* out) {
  // Shared by the number cases, which break to the common assignment at the end; strings and
  // booleans return directly.
  std::ostringstream text;
  switch (in.type()) {
    case Json::stringValue:
      *out = in.asString();
      return true;
    case Json::booleanValue:
      *out = in.asBool() ? "true" : "false";
      return true;
    case Json::intValue:
      // The widest accessor: asInt would throw for values beyond int.
      text << in.asLargestInt();
      break;
    case Json::uintValue:
      // Kept apart from the signed case because an unsigned value can exceed the largest signed
      // one.
      text << in.asLargestUInt();
      break;
    case Json::realValue:
      text << in.asDouble();
      break;
    default:
      return false;
  }
  *out = text.str();
  return true;
}

bool GetValueFromJsonArray(const Json::Value& in, size_t n, Json::Value* out) {
  // The index is compared as size_t before it is narrowed to ArrayIndex; otherwise a large |n|
  // could wrap round to a valid element.
  if (!in.isArray() || n >= in.size()) {
    return false;
  }
  *out = in[static_cast<Json::ArrayIndex>(n)];
  return true;
}

bool GetIntFromJsonArray(const Json::Value& in, size_t n, int* out) {
  Json::Value x;
  // The && stops at a failed lookup, so |out| stays untouched for a missing element. Once an
  // element is found, GetIntFromJson decides what |out| receives, also on failure. The other typed
  // accessors work the same way.
  return GetValueFromJsonArray(in, n, &x) && GetIntFromJson(x, out);
}

bool GetUIntFromJsonArray(const Json::Value& in, size_t n, unsigned int* out) {
  Json::Value x;
  return GetValueFromJsonArray(in, n, &x) && GetUIntFromJson(x, out);
}

bool GetDoubleFromJsonArray(const Json::Value& in, size_t n, double* out) {
  Json::Value x;
  return GetValueFromJsonArray(in, n, &x) && GetDoubleFromJson(x, out);
}

bool GetBoolFromJsonArray(const Json::Value& in, size_t n, bool* out) {
  Json::Value x;
  return GetValueFromJsonArray(in, n, &x) && GetBoolFromJson(x, out);
}

bool GetStringFromJsonArray(const Json::Value& in, size_t n,
                            std::string* out) {
  Json::Value x;
  return GetValueFromJsonArray(in, n, &x) && GetStringFromJson(x, out);
}

bool GetValueFromJsonObject(const Json::Value& in, const std::string& k,
                            Json::Value* out) {
  // Membership is asked for explicitly because reading an absent key from a const value yields
  // null, which could not be told from a member that is present and null. The isObject test must
  // come first, as isMember is not meant for arrays or scalars.
  if (!in.isObject() || !in.isMember(k)) {
    return false;
  }
  *out = in[k];
  return true;
}

bool GetIntFromJsonObject(const Json::Value& in, const std::string& k,
                          int* out) {
  Json::Value x;
  return GetValueFromJsonObject(in, k, &x) && GetIntFromJson(x, out);
}

bool GetUIntFromJsonObject(const Json::Value& in, const std::string& k,
                           unsigned int* out) {
  Json::Value x;
  return GetValueFromJsonObject(in, k, &x) && GetUIntFromJson(x, out);
}

bool GetDoubleFromJsonObject(const Json::Value& in, const std::string& k,
                             double* out) {
  Json::Value x;
  return GetValueFromJsonObject(in, k, &x) && GetDoubleFromJson(x, out);
}

bool GetBoolFromJsonObject(const Json::Value& in, const std::string& k,
                           bool* out) {
  Json::Value x;
  return GetValueFromJsonObject(in, k, &x) && GetBoolFromJson(x, out);
}

bool GetStringFromJsonObject(const Json::Value& in, const std::string& k,
                             std::string* out) {
  Json::Value x;
  return GetValueFromJsonObject(in, k, &x) && GetStringFromJson(x, out);
}

Json::Value StringVectorToJsonValue(const std::vector<std::string>& strings) {
  Json::Value result(Json::arrayValue);
  for (const std::string& s : strings) {
    // Each string is wrapped in a value of its own; an empty vector gives an empty array, not
    // null.
    result.append(Json::Value(s));
  }
  return result;
}

bool JsonArrayToStringVector(const Json::Value& value,
                             std::vector<std::string>* out) {
  // Cleared before the type check, so a non-array leaves |out| empty and not with old contents.
  out->clear();
  if (!value.isArray()) {
    return false;
  }
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    // Elements are not converted here: a number in the array ends the loop with false, unlike in
    // GetStringFromJson.
    if (!value[i].isString()) {
      return false;
    }
    out->push_back(value[i].asString());
  }
  return true;
}

bool ParseJson(const std::string& text, Json::Value* value,
               std::string* errors) {
  // One reader per thread: making one costs more than most parses (a
  // reader starts every parse afresh, also after one that threw).
  thread_local const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  std::string parse_errors;
  bool ok = false;
  // The reader reports some failures by throwing; catching them here turns both kinds into the
  // same false result with a message.
  try {
    ok = reader->parse(text.data(), text.data() + text.size(), value,
                       &parse_errors);
  } catch (const std::exception& e) {
    parse_errors = e.what();
    ok = false;
  }
  // Assigned on success too, so a message from an earlier call does not linger in |errors|.
  if (errors) *errors = parse_errors;
  return ok;
}

std::string JsonValueToString(const Json::Value& json) {
  // The compact form: no indentation, no blanks, no line feed at the end.
  // One writer and stream per thread, as for the reader above.
  struct Writer {
    Writer() {
      Json::StreamWriterBuilder builder;
      builder["indentation"] = "";
      builder["commentStyle"] = "None";
      writer.reset(builder.newStreamWriter());
    }
    std::unique_ptr<Json::StreamWriter> writer;
    std::ostringstream out;
  };
  thread_local Writer w;
  // The stream outlives the call, so the previous text has to be dropped or it would precede the
  // new one. str() empties the buffer but keeps the error flags, which clear() resets.
  w.out.str(std::string());
  w.out.clear();
  w.writer->write(json, &w.out);
  // Copies the text out, so the result does not depend on the stream that the next call on this
  // thread reuses.
  std::string text = w.out.str();
  // The empty check is needed because back() on an empty string is undefined.
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

}  // namespace vesk_base
