/*
 * Compares the first argument read from the kernel with glibc's program_invocation_name, which
 * holds argv[0] as given.
 */
#include "platform/cmdline.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(ProcessArgumentsTest, StartsWithTheProgramName) {
  const std::vector<std::string> args = ProcessArguments();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args[0], program_invocation_name);
}

}  // namespace
}  // namespace platform
