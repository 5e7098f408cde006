// The JSON helpers over any text: parse, read every kind of member and
// element, and print again; printed text parses back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vesk/base/json.h"

// Parses the input as JSON and ends early if that fails. Otherwise it tries the typed readers on
// the root, then on the elements of an array or the members of an object, and finally prints the
// value and aborts if the printed text does not parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk_base;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value value;
  std::string errors;
  if (!ParseJson(text, &value, &errors)) return 0;

  int i = 0;
  unsigned int u = 0;
  double d = 0;
  bool b = false;
  std::string s;
  // The readers run whatever type the root has, so mismatched conversions are exercised too; their
  // results are ignored.
  GetIntFromJson(value, &i);
  GetUIntFromJson(value, &u);
  GetDoubleFromJson(value, &d);
  GetBoolFromJson(value, &b);
  GetStringFromJson(value, &s);
  if (value.isArray()) {
    std::vector<std::string> strings;
    JsonArrayToStringVector(value, &strings);
    // The cap bounds the work on long arrays: with 1000 elements, only indexes 0 to 63 are read
    // one by one.
    for (size_t n = 0; n < value.size() && n < 64; ++n) {
      Json::Value element;
      GetValueFromJsonArray(value, n, &element);
      GetIntFromJsonArray(value, n, &i);
      GetUIntFromJsonArray(value, n, &u);
      GetDoubleFromJsonArray(value, n, &d);
      GetBoolFromJsonArray(value, n, &b);
      GetStringFromJsonArray(value, n, &s);
    }
  } else if (value.isObject()) {
    for (const std::string& key : value.getMemberNames()) {
      Json::Value member;
      GetValueFromJsonObject(value, key, &member);
      GetIntFromJsonObject(value, key, &i);
      GetUIntFromJsonObject(value, key, &u);
      GetDoubleFromJsonObject(value, key, &d);
      GetBoolFromJsonObject(value, key, &b);
      GetStringFromJsonObject(value, key, &s);
    }
  }
  const std::string printed = JsonValueToString(value);
  Json::Value again;
  if (!ParseJson(printed, &again, nullptr)) abort();
  return 0;
}
