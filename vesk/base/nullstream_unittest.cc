/*
 * Checks the fixed answers of the stream, with out values preset so that a missing or unwanted
 * store shows.
 */
#include "vesk/base/nullstream.h"

#include <string>

#include <gtest/gtest.h>

namespace vesk_base {
namespace {

TEST(NullStreamTest, AcceptsEveryWriteAndFailsEveryRead) {
  NullStream stream;
  std::string big(100000, 'z');
  // Starting from 12345, even the length 0 has to be stored to pass.
  for (size_t len : {size_t{0}, size_t{1}, big.size()}) {
    size_t written = 12345;
    EXPECT_EQ(SR_SUCCESS, stream.Write(big.data(), len, &written, nullptr));
    EXPECT_EQ(len, written);
  }
  char buf[8];
  size_t read = 77;
  int error = 0;
  EXPECT_EQ(SR_ERROR, stream.Read(buf, sizeof(buf), &read, &error));
  EXPECT_EQ(-1, error);
  EXPECT_EQ(77u, read);

  // Closing must not end the stream: the state and a later write are the same as before.
  stream.Close();
  EXPECT_EQ(SS_OPEN, stream.GetState());
  EXPECT_EQ(SR_SUCCESS, stream.Write("a", 1, nullptr, nullptr));
  EXPECT_FALSE(stream.GetSize(nullptr));  // the base's defaults
}

}  // namespace
}  // namespace vesk_base
