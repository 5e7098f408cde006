/*
 * Tests the string list's editing, the links of its elements and its stored forms, then the stored
 * form of the string array. One helper flattens a list into a single line and another turns a read
 * into the text of its error, so that most checks compare plain strings. Within a test the steps
 * build on each other: a list left by one check is often the input of the next.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_stringarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The bar makes empty strings visible: "a|b|" stands for three strings, the last one empty. An
// empty list and a list of one empty string both give "", so a check that must tell them apart
// needs the size too.
std::string stringListJoined(const ebs_StringList& listA) {
  std::string joinedL;
  for (int32 i = 0; i < listA.size(); ++i) {
    joinedL += std::string(i > 0 ? "|" : "") + listA.at(i).cStr();
  }
  return joinedL;
}

// Gives the error's text, or "(nothing thrown)". readBlock empties listA first, so the tests can
// hand in the same list again and again.
std::string stringListRead(const std::string& bytesA, esm_IOType typeA,
                           ebs_StringList& listA) {
  esm_InMemStream inL(bytesA.data(), static_cast<int64>(bytesA.size()), typeA);
  return tarselThrownText<ert_Error>([&] { listA.readBlock(inL); });
}

TEST(EbsStringListTest, EditingOperations) {
  ebs_StringList listL;
  listL.insert(0) = "b";
  listL.insert(0) = "a";
  // Index 2 equals the size here, so the string goes to the end.
  listL.insert(2) = "c";
  EXPECT_EQ(stringListJoined(listL), "a|b|c");
  EXPECT_EQ(listL.index(ebs_String("c")), 2);
  EXPECT_EQ(listL.index(ebs_String("z")), 3);
  // Takes the branch of append that copies the list first.
  listL.append(listL);
  EXPECT_EQ(stringListJoined(listL), "a|b|c|a|b|c");
  listL.size(2);
  EXPECT_EQ(stringListJoined(listL), "a|b");
  // Growing from 2 to 3 adds an empty string, not the "c" that was cut off before.
  listL.size(3);
  EXPECT_EQ(stringListJoined(listL), "a|b|");
  ebs_StringList otherL;
  otherL.append(ebs_String("x"));
  // Shrinks from 3 strings to 1; the assignment further down grows the list from 1 to 2, so both
  // branches for unequal lengths run.
  listL = otherL;
  EXPECT_EQ(stringListJoined(listL), "x");
  EXPECT_TRUE(listL == otherL);
  EXPECT_TRUE(ebs_StringList() == ebs_StringList());
  otherL.append(ebs_String("y"));
  listL = otherL;
  EXPECT_EQ(stringListJoined(listL), "x|y");
  // Changes listL alone: the assignment copied the text, so otherL still ends in "y" and the lists
  // differ.
  listL[1] = "w";
  EXPECT_FALSE(listL == otherL);
}

TEST(EbsStringListTest, ElementCopies) {
  ebs_StringList listL;
  listL.append(ebs_String("alpha"));
  listL.append(ebs_String("beta"));
  ebs_StringList::Element& firstL = listL.seek(0);
  // A copy holds its own text and is in no list.
  ebs_StringList::Element copyL(firstL);
  EXPECT_FALSE(copyL.linked());
  // An element outside a list points to itself in both directions.
  EXPECT_EQ(copyL.nextE, &copyL);
  EXPECT_EQ(copyL.previousE, &copyL);
  listL[0] = ebs_String("changed");
  EXPECT_STREQ(copyL.valueE.cStr(), "alpha");
  // Onto itself the text stays; onto a linked element its links stay.
  const ebs_StringList::Element& sameL = copyL;
  copyL = sameL;
  EXPECT_STREQ(copyL.valueE.cStr(), "alpha");
  // Only the text is taken over. The second element keeps its place, so the list reads
  // "changed|alpha" and the first element still leads to the second.
  listL.seek(1) = copyL;
  EXPECT_EQ(stringListJoined(listL), "changed|alpha");
  EXPECT_EQ(listL.seek(0).nextE, &listL.seek(1));
  // Linked in, the copy becomes part of the ring.
  listL.seek(0).linkFront(copyL);
  EXPECT_TRUE(copyL.linked());
  // copyL is a local and not an element made by the list, so it leaves the ring before the test
  // ends.
  copyL.unlink();
}

TEST(EbsStringListTest, StoredForms) {
  ebs_StringList listL;
  listL.append(ebs_String("a"));
  listL.append(ebs_String("b"));
  esm_OutMemStream textL(esm_IO_ASCII);
  listL.write(textL);
  std::string writtenL(reinterpret_cast<const char*>(textL.buffer()),
                       static_cast<size_t>(textL.size()));
  // The text form opens with a line feed, and each string stands in quotes on its own line.
  EXPECT_EQ(writtenL, "\n\"a\"\n\"b\"\nend_of_list\n");
  ebs_StringList backL;
  // The string behind the end mark must stay unread; otherwise backL would hold three strings and
  // differ from listL.
  EXPECT_EQ(stringListRead(writtenL + "\"after\"", esm_IO_ASCII, backL),
            "(nothing thrown)");
  EXPECT_TRUE(backL == listL);
  // With a size given, the count ends the list and no end mark is needed.
  EXPECT_EQ(stringListRead("size = 2 \"a\" \"b\"", esm_IO_ASCII, backL),
            "(nothing thrown)");
  EXPECT_TRUE(backL == listL);
  EXPECT_EQ(stringListRead("\"a\"\n# note\n\"b\"", esm_IO_ASCII, backL),
            "(nothing thrown)");  // the stream's end ends the list
  EXPECT_TRUE(backL == listL);
  esm_OutMemStream binaryL(esm_IO_BINARY);
  listL.write(binaryL);
  std::string bytesL(reinterpret_cast<const char*>(binaryL.buffer()),
                     static_cast<size_t>(binaryL.size()));
  // Four bytes of marker, four of count with the low byte first, then each string with its closing
  // zero: 4 + 4 + 2 + 2 = 12. The length is passed because the literal contains zeros and would
  // otherwise end at the first.
  EXPECT_EQ(bytesL, std::string("\0\0\0\0\2\0\0\0a\0b\0", 12));
  EXPECT_EQ(stringListRead(bytesL, esm_IO_BINARY, backL), "(nothing thrown)");
  EXPECT_TRUE(backL == listL);
  // Turns the marker into a nonzero number, so the read stops before it gets to the count.
  bytesL[0] = 1;
  EXPECT_EQ(stringListRead(bytesL, esm_IO_BINARY, backL),
            "ert_Error esm_InStream& ebs_StringList::readBlock( esm_InStream& "
            "inA ): binary detection failed");
  // Counts beyond the stream, and strings missing before its end.
  EXPECT_EQ(stringListRead(std::string("\0\0\0\0\xFF\xFF\xFF\x7F", 8),
                           esm_IO_BINARY, backL),
            "ert_Error esm_InStream& ebs_StringList::readBlock( esm_InStream& "
            "inA ): stored count 2147483647 is out of range");
  EXPECT_EQ(stringListRead("size = -2", esm_IO_ASCII, backL),
            "ert_Error esm_InStream& ebs_StringList::readBlock( esm_InStream& "
            "inA ): stored count -2 is out of range");
  // Positions count from 0, so "string 1 of 3" is the second string, the first one missing.
  EXPECT_EQ(stringListRead("size = 3 \"a\"    ", esm_IO_ASCII, backL),
            "ert_Error esm_InStream& ebs_StringList::readBlock( esm_InStream& "
            "inA ): could not read string 1 of 3");
}

TEST(EbsStringListTest, ReadLines) {
  const char* textL = "x\n\ny\n";
  esm_InMemStream inL(textL, static_cast<int64>(std::strlen(textL)), esm_IO_ASCII);
  ebs_StringList listL;
  // Shows that readLines empties the list first, as "old" is gone afterwards.
  listL.append(ebs_String("old"));
  listL.readLines(inL);
  EXPECT_EQ(listL.size(), 3);
  EXPECT_EQ(stringListJoined(listL), "x||y");
  // The carriage return before a line feed is not kept, and a last line without a line feed still
  // counts.
  esm_InMemStream crL("a\r\nb", 4, esm_IO_ASCII);
  listL.readLines(crL);
  EXPECT_EQ(stringListJoined(listL), "a|b");
}

TEST(EbsStringArrTest, StoredFormAndVersion) {
  ebs_StringArr arrL;
  arrL.size(2);
  arrL[0] = "one";
  // An empty string at position 1 lets the checks below tell a match on "" (1) from no match (2,
  // the size).
  arrL[1] = "";
  ebs_ByteArr bytesL;
  arrL.writeToByteArr(bytesL, esm_IO_ASCII);
  std::string textL(reinterpret_cast<const char*>(bytesL.dataE),
                    static_cast<size_t>(bytesL.sizeE));
  // Unlike the string list, the array writes a class header and a size, and no end mark.
  EXPECT_EQ(textL, "ebs_StringArr 1.00\nsize = 2\n\"one\"\n\"\"\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    arrL.writeToByteArr(bytesL, typeL);
    esm_InMemStream inL(bytesL.dataE, bytesL.sizeE, typeL);
    ebs_StringArr backL;
    backL.read(inL);
    EXPECT_TRUE(backL == arrL);
    EXPECT_EQ(backL.index(ebs_String("")), 1);
    EXPECT_EQ(backL.index(ebs_String("two")), 2);
  }
  // One step above the class's version 100, which is enough to be refused.
  std::string newerL = "ebs_StringArr 1.01\nsize = 0\n";
  esm_InMemStream inL(newerL.data(), static_cast<int64>(newerL.size()), esm_IO_ASCII);
  ebs_StringArr backL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { backL.read(inL); }),
            "ert_Error int32 ebs_version( ebs_InStream& inA, const ebs_ClassId& "
            "cidA, int32 versionA ):\nreading stream data into class "
            "'ebs_StringArr'\nversion number '101' of stream data is newer "
            "than version number '100' of class");
  // Far more strings than the few remaining bytes could hold, so the count itself is refused
  // before "a" is read.
  std::string countL = "ebs_StringArr 1.00\nsize = 9999\n\"a\"";
  esm_InMemStream countInL(countL.data(), static_cast<int64>(countL.size()),
                           esm_IO_ASCII);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { backL.read(countInL); }),
            "ert_Error esm_InStream& ebs_StringArr::read( esm_InStream& inA ): "
            "stored count 9999 is out of range");
  // The source is another class, so the object assignment throws and names both classes.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { backL.copy(ebs_ByteArr()); }),
            "ert_Error ebs_Object& ebs_StringArr::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'ebs_ByteArr&' into "
            "'ebs_StringArr&'");
}

}  // namespace
