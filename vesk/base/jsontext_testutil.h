// JSON values written as text in tests.
#ifndef VESK_BASE_JSONTEXT_TESTUTIL_H_
#define VESK_BASE_JSONTEXT_TESTUTIL_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "vesk/base/json.h"

namespace vesk_base {
namespace testing_util {

inline Json::Value J(const std::string& text) {
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(ParseJson(text, &value, &errors)) << text << errors;
  return value;
}

}  // namespace testing_util
}  // namespace vesk_base

#endif  // VESK_BASE_JSONTEXT_TESTUTIL_H_
