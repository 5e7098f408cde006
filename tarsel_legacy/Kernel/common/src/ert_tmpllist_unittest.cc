/*
 * Checks the list through its indexed operations and the ring beneath them, where the cursor
 * carries over from one call to the next.
 */
#include "tarsel_legacy/Kernel/common/src/ert_tmpllist.h"

#include <gtest/gtest.h>

#include "tarsel_legacy/Kernel/common/src/ert_tmplstring.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Takes the list by non-const reference because seek moves the cursor.
std::string listText(ert_TmplList<ert_String>& listA) {
  std::string textL;
  for (int32 i = 0; i < listA.size(); ++i)
    textL += std::string(listA.seek(i).valueE.cStr()) + ",";
  return textL;
}

TEST(ErtTmplListTest, InsertAtFrontMiddleAndEnd) {
  ert_TmplList<ert_String> list;
  list.insert(0, "b");
  list.insert(1, "d");
  list.insert(0, "a");
  list.insert(2, "c");
  // Index 4 is the count: seek wraps round to "a", and linking in front of it puts "e" at the end
  // while firstE stays.
  list.insert(4, "e");
  EXPECT_EQ(list.size(), 5);
  EXPECT_EQ(listText(list), "a,b,c,d,e,");
  EXPECT_STREQ(list.firstE->valueE.cStr(), "a");
  EXPECT_THROW(list.insert(7, "x"), ert_RangeError);
  list.remove(0);
  // After the first removal the list is b, c, d, e, so index 3 is the last element.
  list.remove(3);
  EXPECT_EQ(listText(list), "b,c,d,");
  ert_TmplList<ert_String> copy(list);
  list.clear();
  EXPECT_EQ(listText(copy), "b,c,d,");
  EXPECT_THROW(list.seek(0), ert_RangeError);
}

TEST(ErtTmplListTest, SeekWalksAroundTheRing) {
  ert_TmplList<int32> list;
  for (int32 i = 0; i < 3; ++i) list.insert(i, i * 10);
  EXPECT_EQ(list.seek(2).valueE, 20);
  // On from the last element: the first one, with the cursor index 3.
  EXPECT_EQ(&list.seek(3), list.firstE);
  EXPECT_EQ(list.cursorIndexE, 3);
  // Four steps back from cursor index 3, which stands on the first element: 20, 10, 0 and again
  // 20. Negative indexes thus count on round the ring.
  EXPECT_EQ(list.seek(-1).valueE, 20);
  EXPECT_EQ(list.seek(1).valueE, 10);
}

TEST(ErtTmplListTest, LinkFrontTwiceThrows) {
  ert_TmplListElement<int32> head(1);
  ert_TmplListElement<int32> other(2);
  head.linkFront(other);
  EXPECT_EQ(head.previousE, &other);
  EXPECT_EQ(other.nextE, &head);
  ert_TmplListElement<int32> third(3);
  EXPECT_EQ(
      tarselThrownText<ert_Error>([&] { third.linkFront(other); }),
      std::string("ert_Error void ert_TmplListElement<Type>::linkFront( "
                  "ert_TmplListElement<Type>& listElementA ): listElementA is "
                  "already part of a list"));
  // Unlinking one of two elements leaves the other linked to itself, which is what linked() tests.
  other.unlink();
  EXPECT_FALSE(head.linked());
}

}  // namespace
