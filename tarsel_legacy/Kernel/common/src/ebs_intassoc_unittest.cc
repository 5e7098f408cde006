/*
 * Checks the string search on its own, then the association's two orders, its errors and its
 * stream forms. One association of three entries serves most of the second test: failed additions
 * must leave it unchanged, since its size and text are compared afterwards. Literal texts cover
 * the input forms that write does not produce.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_intassoc.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The type must match the form of the bytes, as text and binary entries are laid out differently.
ebs_IntAssoc readAssoc(const std::string& bytesA, esm_IOType typeA) {
  esm_InMemStream inL(bytesA.data(), static_cast<int64>(bytesA.size()), typeA);
  ebs_IntAssoc assocL;
  assocL.read(inL);
  return assocL;
}

TEST(EbsIntAssocTest, SortedStringPositions) {
  const ebs_String ascendingL[] = {"a", "b", "c"};
  const ebs_String descendingL[] = {"c", "b", "a"};
  const ebs_String signedL[] = {"\xe9t\xe9", "a", "ab"};  // high bytes sort first
  const struct {
    const ebs_String* sorted;
    int32 count;
    const char* string;
    int32 position;
  } casesL[] = {
      {ascendingL, 3, "b", 1},  {ascendingL, 3, "bb", 2}, {ascendingL, 3, "z", 3},
      {ascendingL, 3, "a", 0},  {ascendingL, 3, "", 0},   {ascendingL, 2, "c", 2},
      {ascendingL, 1, "a", 0},  {ascendingL, 1, "b", 1},  {ascendingL, 0, "b", 0},
      {descendingL, 3, "b", 1}, {descendingL, 3, "d", 0}, {descendingL, 3, "0", 3},
      {descendingL, 3, "bb", 1}, {signedL, 3, "\xff", 1}, {signedL, 3, "a", 1},
      {signedL, 3, "abc", 3},
  };
  // The cases cover hits, gaps, both ends, one entry and none, in ascending and descending arrays.
  for (const auto& c : casesL) {
    EXPECT_EQ(ebs_stringIndex(c.string, c.sorted, c.count), c.position)
        << c.string << " among " << c.count;
  }
  EXPECT_TRUE(ebs_String("ab") > ebs_String("a"));
  EXPECT_FALSE(ebs_String("a") > ebs_String("a"));
  EXPECT_TRUE(ebs_String("b") > ebs_String("\x80"));
  // A null string and an empty one compare as equal.
  EXPECT_FALSE(ebs_String() > ebs_String(""));
}

TEST(EbsIntAssocTest, OrdersAndErrors) {
  ebs_IntAssoc assocL;
  assocL.add("b", 1);
  // Sorts before "b", so this addition has to shift an existing row and renumber the key order.
  assocL.add("a", 2);
  assocL.add("c", 0);
  EXPECT_STREQ(assocL.stringsE.dataE[0].cStr(), "a");
  EXPECT_STREQ(assocL.stringsE.dataE[2].cStr(), "c");
  // Keys 0, 1, 2 point at c, b, a.
  EXPECT_EQ(assocL.keyOrderE.dataE[0], 2);
  EXPECT_EQ(assocL.keyOrderE.dataE[1], 1);
  EXPECT_EQ(assocL.keyOrderE.dataE[2], 0);
  int32 keyL = -1;
  EXPECT_TRUE(assocL.find("b", keyL));
  EXPECT_EQ(keyL, 1);
  EXPECT_FALSE(assocL.find("z", keyL));
  const std::string prefixL =
      "ert_Error void ebs_IntAssoc::add( const ebs_String& stringA, int32 keyA ): ";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { assocL.add("a", 5); }),
            prefixL + "stringA already contained");
  // The string "d" is new, so the repeated key alone causes the error.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { assocL.add("d", 1); }),
            prefixL + "keyA already contained");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { assocL.add("", 9); }), prefixL + "string is empty");
  // Still three entries after three rejected additions.
  EXPECT_EQ(assocL.size(), 3);
  EXPECT_EQ(tarselObjectBytes(assocL, esm_IO_ASCII),
            "ebs_IntAssoc \n2 \t= \ta\n1 \t= \tb\n0 \t= \tc\nend_of_list\n");
  // Comparing text output after both round trips checks strings and keys together, whichever form
  // was read.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_IntAssoc backL = readAssoc(tarselObjectBytes(assocL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(backL, esm_IO_ASCII), tarselObjectBytes(assocL, esm_IO_ASCII));
  }
  // The comment and line break after "=" are skipped, while the blank inside "four words" belongs
  // to the string.
  ebs_IntAssoc countedL = readAssoc(
      "ebs_IntAssoc numberOfAssocs = 2\n4 = # a comment\n four words\n5 = five\n", esm_IO_ASCII);
  EXPECT_TRUE(countedL.find("four words", keyL));
  EXPECT_EQ(keyL, 4);
  // A repeated stored key, and a text that never ends its list.
  EXPECT_EQ(tarselThrownText<ert_Error>([] {
              readAssoc("ebs_IntAssoc\n1 = x\n1 = y\nend_of_list\n", esm_IO_ASCII);
            }),
            prefixL + "keyA already contained");
  // The single entry is valid; the missing end marker causes the error.
  EXPECT_NE(tarselThrownText<ert_Error>([] { readAssoc("ebs_IntAssoc\n1 = x\n", esm_IO_ASCII); })
                .find("ends before"),
            std::string::npos);
  // The count far exceeds what the short stream could hold and is rejected before an entry is
  // read.
  EXPECT_NE(tarselThrownText<ert_Error>([] {
              readAssoc("ebs_IntAssoc numberOfAssocs = 99999\n", esm_IO_ASCII);
            }).find("out of range"),
            std::string::npos);
}

}  // namespace
