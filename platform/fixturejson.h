// Reading helpers shared by the JSON fixtures of the virtual devices.
#ifndef PLATFORM_FIXTUREJSON_H_
#define PLATFORM_FIXTUREJSON_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Longest fixture text read.
constexpr size_t kFixtureMaxBytes = 1u << 20;

// Sets |*error| to "<source>: <why>" and answers false.
bool FixtureFail(std::string* error, const std::string& source,
                 const std::string& why);
// Replaces |*text| by the fixture file |path| (a little more than the longest
// fixture, so that FixtureJson refuses a longer one); false with |*why|
// naming it when it cannot be opened.
bool FixtureReadFile(const std::string& path, std::string* text,
                     std::string* why);
// Parses |text| (at most kFixtureMaxBytes, nesting bounded).
bool FixtureJson(const std::string& text, const std::string& source_name,
                 Json::Value* root, std::string* error);
// Member |key| of |obj| as a whole number in [lo, hi]; absent keeps |*out|.
bool FixtureInt(const Json::Value& obj, const char* key, int64_t lo,
                int64_t hi, int64_t* out, std::string* why);
bool FixtureUint(const Json::Value& obj, const char* key, uint32_t lo,
                 uint32_t hi, uint32_t* out, std::string* why);
// Member |key| as a number; absent keeps |*out|.
bool FixtureNumber(const Json::Value& obj, const char* key, double* out,
                   std::string* why);
// Member |key| as a string; absent keeps |*out|.
bool FixtureString(const Json::Value& obj, const char* key, std::string* out,
                   std::string* why);

}  // namespace platform

#endif  // PLATFORM_FIXTUREJSON_H_
