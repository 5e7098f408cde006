/*
 * Checks how the array separates its element count from its allocation, what survives a failed
 * request, and that copies own their elements. The tests read the public fields directly, because
 * reuse of a block shows only there.
 */
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_tmplstring.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(ErtTmplArrTest, SizeGrowsKeepsAndShrinksOnlyWhenExact) {
  ert_TmplArr<int32> arr;
  arr.size(10, false);
  EXPECT_EQ(arr.allocatedSizeE, 10);
  EXPECT_TRUE(arr.ownDataE);
  for (int32 i = 0; i < 10; ++i) arr[i] = i * 3;
  int32* blockL = arr.dataE;
  // Four elements fit in the ten allocated, so the same block stays in use.
  arr.size(4, true);
  EXPECT_EQ(arr.sizeE, 4);
  EXPECT_EQ(arr.allocatedSizeE, 10);
  EXPECT_EQ(arr.dataE, blockL);
  arr.size(0, false);
  EXPECT_EQ(arr.sizeE, 0);
  EXPECT_EQ(arr.allocatedSizeE, 10);

  arr.size(10, false);
  for (int32 i = 0; i < 10; ++i) arr[i] = i * 3;
  arr.exactSizeE = true;
  // With exactSizeE set, 4 differs from 10, so a new block is allocated and 0, 3, 6, 9 are copied
  // over.
  arr.size(4, true);
  EXPECT_EQ(arr.allocatedSizeE, 4);
  EXPECT_EQ(arr.sizeE, 4);
  for (int32 i = 0; i < 4; ++i) EXPECT_EQ(arr[i], i * 3);
  // A size of 0 allocates nothing in exact mode, which leaves a null pointer that is not owned.
  arr.size(0, false);
  EXPECT_EQ(arr.dataE, nullptr);
  EXPECT_FALSE(arr.ownDataE);
}

TEST(ErtTmplArrTest, OversizedOrNegativeRequestThrowsAndKeepsKeptState) {
  ert_TmplArr<int32> arr;
  arr.size(3, false);
  arr[2] = 7;
  // 1073741824 elements of 4 bytes are 4294967296 bytes, above the limit of 2147483647. With keepA
  // true the new block is requested before the old one is freed, so the old elements survive the
  // throw.
  EXPECT_EQ(
      tarselThrownText<ert_Error>([&] { arr.size(1073741824, true); }),
      std::string("ert_Error void ert_TmplArr<Type>::size( int32 sizeA ):\n"
                  "Failed to allocate 1073741824 untits of 4 bytes\n"));
  EXPECT_EQ(arr.sizeE, 3);
  EXPECT_EQ(arr[2], 7);
  EXPECT_THROW(arr.size(-1, false), ert_Error);
}

TEST(ErtTmplArrTest, AssignmentCopiesPlainAndClassElements) {
  ert_TmplArr<double> plain;
  plain.size(3);
  plain[0] = 1.5;
  plain[2] = -2;
  ert_TmplArr<double> plainCopy(plain);
  EXPECT_EQ(plainCopy.sizeE, 3);
  EXPECT_EQ(plainCopy[0], 1.5);
  EXPECT_EQ(plainCopy[2], -2);

  ert_TmplArr<ert_String> strings;
  strings.size(2);
  strings[1] = "two";
  ert_TmplArr<ert_String> stringsCopy;
  stringsCopy = strings;
  // Changing the source afterwards shows that the copy holds strings of its own.
  strings[1] = "changed";
  EXPECT_STREQ(stringsCopy[0].cStr(), "");
  EXPECT_STREQ(stringsCopy[1].cStr(), "two");
}

}  // namespace
