/*
 * Loads JSON fixture text and takes checked values out of it. FixtureReadFile stops reading soon
 * after the size limit, FixtureJson refuses text over the limit and parses the rest, and the
 * member readers then take one key each from the parsed object. A wrong type or range gives false
 * with a reason, to which FixtureFail can add the source name.
 */
#include "platform/fixturejson.h"

#include <json/json.h>

#include <cstdio>
#include <memory>

namespace platform {

constexpr int kFixtureMaxDepth = 16;

bool FixtureFail(std::string* error, const std::string& source,
                 const std::string& why) {
  // The caller may pass null when it does not want the text.
  if (error)
    *error = source + ": " + why;
  return false;
}

bool FixtureInt(const Json::Value& obj, const char* key, int64_t lo,
                int64_t hi, int64_t* out, std::string* why) {
  if (!obj.isMember(key))
    return true;
  // A real without a fraction is accepted too: 3.0 reads as 3, while 3.5 is refused.
  const Json::Value& v = obj[key];
  // isInt64 first: reading a larger whole number as 64-bit signed throws.
  if (!v.isIntegral() || !v.isInt64() || v.asInt64() < lo ||
      v.asInt64() > hi) {
    *why = std::string("\"") + key + "\" must be a whole number in " +
           std::to_string(lo) + "-" + std::to_string(hi);
    return false;
  }
  *out = v.asInt64();
  return true;
}

bool FixtureUint(const Json::Value& obj, const char* key, uint32_t lo,
                 uint32_t hi, uint32_t* out, std::string* why) {
  // Starts from the caller's value, so an absent key writes the same number back. A value that was
  // read is at most hi, so the cast below loses nothing.
  int64_t value = *out;
  if (!FixtureInt(obj, key, lo, hi, &value, why))
    return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool FixtureReadFile(const std::string& path, std::string* text,
                     std::string* why) {
  text->clear();
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *why = path + ": cannot be opened";
    return false;
  }
  char buf[4096];
  size_t got;
  // The size is tested before each append, so the text can pass the limit by one buffer at most:
  // 1048576 bytes held still take up to 4096 more, and the next test ends the loop.
  while ((got = fread(buf, 1, sizeof(buf), file)) > 0 &&
         text->size() <= kFixtureMaxBytes) {
    text->append(buf, got);
  }
  fclose(file);
  return true;
}

bool FixtureJson(const std::string& text, const std::string& source_name,
                 Json::Value* root, std::string* error) {
  if (text.size() > kFixtureMaxBytes)
    return FixtureFail(error, source_name, "fixture too large");
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = kFixtureMaxDepth;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  bool parsed = false;
  // JsonCpp throws when the nesting passes stackLimit; the catch turns that into an ordinary
  // failure.
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), root,
                           &errors);
  } catch (const std::exception& e) {
    errors = e.what();
  }
  if (!parsed)
    return FixtureFail(error, source_name, "not JSON: " + errors);
  return true;
}

bool FixtureString(const Json::Value& obj, const char* key, std::string* out,
                   std::string* why) {
  if (!obj.isMember(key))
    return true;
  if (!obj[key].isString()) {
    *why = std::string("\"") + key + "\" must be a string";
    return false;
  }
  *out = obj[key].asString();
  return true;
}

bool FixtureNumber(const Json::Value& obj, const char* key, double* out,
                   std::string* why) {
  if (!obj.isMember(key))
    return true;
  if (!obj[key].isNumeric()) {
    *why = std::string("\"") + key + "\" must be a number";
    return false;
  }
  *out = obj[key].asDouble();
  return true;
}

}  // namespace platform
