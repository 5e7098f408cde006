// The fuzz input as one JSON value, the way the helper reads page messages.
#ifndef FUZZ_JSONFUZZINPUT_H_
#define FUZZ_JSONFUZZINPUT_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/base/json.h"

inline bool ParseFuzzInputAsJson(const uint8_t* data, size_t size,
                                 Json::Value* value) {
  return vesk_base::ParseJson(
      std::string(reinterpret_cast<const char*>(data), size), value, nullptr);
}

#endif  // FUZZ_JSONFUZZINPUT_H_
