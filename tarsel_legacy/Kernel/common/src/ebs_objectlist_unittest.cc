/*
 * Checks the object list together with the object array and the file list, since the three convert
 * into one another and share stored forms. The tests cover text and binary round trips, the
 * difference between cloned and shared elements, recursive loading and the late loading of files.
 * Helpers read a collection from a string and fetch an int element. Tests that use bare file names
 * need a ListFolder alive, because it points the search path at the files they make.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectflist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Passes the size explicitly because binary content may hold zero bytes. The stream reads from
// bytesA's own memory, which has to outlive it.
template <class Collection>
Collection readCollection(const std::string& bytesA, esm_IOType typeA) {
  esm_InMemStream inL(bytesA.data(), static_cast<int64>(bytesA.size()), typeA);
  Collection collL;
  collL.read(inL);
  return collL;
}

// Gives -1 for an empty element and for one that is not an int object, so the expected values in
// the tests are never -1.
int32 intAt(const ebs_ObjectCollection& collA, int32 indexA) {
  const ebs_IntObj* intL = dynamic_cast<const ebs_IntObj*>(collA[indexA]);
  return intL != nullptr ? intL->valueE : -1;
}

// Points QMX_PATH at a folder while it lives.
class ListFolder : public TarselTestFolder {
 public:
  ListFolder() {
    const char* oldL = getenv("QMX_PATH");
    had_ = oldL != nullptr;
    // Copied into a string at once, since the setenv below may invalidate the pointer from getenv.
    if (had_) old_ = oldL;
    setenv("QMX_PATH", path().c_str(), 1);
  }
  ~ListFolder() {
    if (had_) {
      setenv("QMX_PATH", old_.c_str(), 1);
    } else {
      // A variable that was not set before is removed again, which differs from setting it to an
      // empty string.
      unsetenv("QMX_PATH");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(EbsObjectListTest, TextEndsAndRoundTrips) {
  EXPECT_EQ(readCollection<ebs_ObjectList>("ebs_ObjectList end_of_list", esm_IO_ASCII).size(), 0);
  // The end of the stream closes a list just as "end_of_list" does, and an element may be stored
  // with or without the "ebs_ObjectRef to" in front.
  ebs_ObjectList openL = readCollection<ebs_ObjectList>(
      "ebs_ObjectList\nebs_ObjectRef to ebs_IntObj 1 \nebs_IntObj 2 ", esm_IO_ASCII);
  ASSERT_EQ(openL.size(), 2);
  EXPECT_EQ(intAt(openL, 1), 2);
  ebs_ObjectList listL;
  listL.append().assign(ebs_IntObj(4));
  // An empty element in the middle, to show that it is stored as NULL and keeps its place.
  listL.append();
  listL.append().assign(ebs_FloatObj(0.5f));
  EXPECT_EQ(tarselObjectBytes(listL, esm_IO_ASCII),
            "ebs_ObjectList \nebs_ObjectRef to ebs_IntObj 4 \nebs_ObjectRef to "
            "NULL \nebs_ObjectRef to ebs_FloatObj 0.5 \nend_of_list\n");
  // Mode 0 clones the elements.
  ebs_ObjectArr arrL(listL, 0);
  ebs_ObjectFList filesL(listL);
  // The source holds an int, an empty element and a float, so each format has to carry presence as
  // well as class and value.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(sameObject(readCollection<ebs_ObjectList>(tarselObjectBytes(listL, typeL), typeL), listL));
    EXPECT_TRUE(sameObject(readCollection<ebs_ObjectArr>(tarselObjectBytes(arrL, typeL), typeL), arrL));
    EXPECT_TRUE(sameObject(
        readCollection<ebs_ObjectFList>(tarselObjectBytes(filesL, typeL), typeL), filesL));
  }
  // A stored array read where a list is expected is converted.
  ebs_ObjectList fromArrL =
      readCollection<ebs_ObjectList>(tarselObjectBytes(arrL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_TRUE(sameObject(fromArrL, listL));
  // Counts past the stream's bytes are refused.
  EXPECT_NE(tarselThrownText<ert_Error>([] {
              readCollection<ebs_ObjectArr>("ebs_ObjectArr size = 100000 ", esm_IO_ASCII);
            }).find("stored count 100000 is out of range"),
            std::string::npos);
}

TEST(EbsObjectListTest, ClassSearchEqualityAndSharing) {
  ebs_ObjectArr arrL;
  arrL.append().assign(ebs_IntObj(1));
  arrL.append().assign(ebs_FloatObj(1.0f));
  arrL.append().assign(ebs_IntObj(3));
  const ebs_ClassId& intL = ebs_IntObj::staticClassId();
  // The number is a zero-based occurrence, not a start index. Ints sit at 0 and 2, so occurrence 1
  // is at index 2; there is no second float, so the next call gives the size, 3.
  EXPECT_EQ(arrL.indexOfClass(intL, 1), 2);
  EXPECT_EQ(arrL.indexOfClass(ebs_FloatObj::staticClassId(), 1), 3);
  EXPECT_EQ(arrL.countOfClass(intL), 2);
  // Derived classes count, so asking for the base class finds the two ints and the float.
  EXPECT_EQ(arrL.countOfClass(ebs_Object::staticClassId()), 3);
  // Growing the array keeps the very objects.
  const ebs_Object* firstL = arrL[0];
  // Three elements and five empty ones make the size of 8 checked below.
  for (int32 i = 0; i < 5; ++i) arrL.append();
  EXPECT_EQ(arrL[0], firstL);
  EXPECT_FALSE(sameObject(ebs_ObjectArr(), ebs_ObjectArr()));
  EXPECT_TRUE(sameObject(ebs_ObjectArr(arrL), arrL));
  // A negative size is the array's allocation error, and changes nothing.
  EXPECT_THROW(arrL.size(-3), ert_Error);
  EXPECT_EQ(arrL.size(), 8);
  EXPECT_EQ(arrL[0], firstL);
  // Two empty lists match, unlike the two empty arrays above.
  EXPECT_TRUE(sameObject(ebs_ObjectList(), ebs_ObjectList()));
  // set: the array assigns in place only into the same class.
  arrL.set(1, ebs_IntObj(9));
  EXPECT_EQ(intAt(arrL, 1), 9);
  ebs_ObjectList listL;
  listL = arrL;
  EXPECT_EQ(listL.index(*listL[2]), 2);
  // The list was assigned from the array and holds clones, so the array's own object is absent and
  // the result is the size.
  EXPECT_EQ(listL.index(*arrL[2]), listL.size());
  // Element 0 already holds an int object, so set() assigns into it and the int class refuses the
  // float.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { listL.set(0, ebs_FloatObj(2)); }),
            "ert_Error ebs_Object& ebs_IntObj::operator=( const ebs_Object& objectA "
            "): cannot convert class 'ebs_FloatObj&' into 'ebs_IntObj&'");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { listL = ebs_IntObj(1); }),
            "ert_Error ebs_Object& ebs_ObjectList::operator=( const ebs_Object& "
            "objectA ): cannot convert class 'ebs_IntObj&' into 'ebs_ObjectList&'");
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { arrL.index(*arrL[0]); }),
            "ert_NotImplementedError int32 ebs_ObjectCollection::index( const "
            "ebs_Object& ) const: function is not implemented in ebs_ObjectArr");
  // Mode 1 shares, which the equal addresses below confirm.
  ebs_ObjectArr sharedL(listL, 1);
  EXPECT_EQ(sharedL[0], listL[0]);
}

// An object list that records the loads asked of it, as "index:recursive ".
class objectCollectionLoadRecorder : public ebs_ObjectList {
 public:
  // Keeps the caller's pointer, so the string has to outlive the recorder.
  explicit objectCollectionLoadRecorder(std::string* logA) : logE(logA) {}
  // Logs first and then forwards, so the normal loading still runs. This override hides the other
  // load overloads, and the using declaration below brings the load by file name back.
  void load(int32 indexA, bool recursiveA) override {
    *logE += std::to_string(indexA) + (recursiveA ? ":r " : ":n ");
    ebs_ObjectList::load(indexA, recursiveA);
  }
  using ebs_ObjectList::load;
  std::string* logE;
};

TEST(EbsObjectListTest, LoadReachesNestedCollectionsOnlyRecursively) {
  // Declared before the recorders, so the strings are destroyed after them.
  std::string innerLogL, outerLogL;
  objectCollectionLoadRecorder outerL(&outerLogL);
  outerL.append().ptrE.create(ebs_IntObj::staticClassId());
  auto* innerL = new objectCollectionLoadRecorder(&innerLogL);
  // The raw pointer starts with a count of 1, which adoptNew turns into ownership by the element.
  // innerL stays valid while outerL holds it.
  outerL.append().ptrE.adoptNew(innerL);
  innerL->append().ptrE.create(ebs_IntObj::staticClassId());
  innerL->append().ptrE.create(ebs_IntObj::staticClassId());
  // Not recursive: nothing, also for the element that is a collection.
  outerL.load(1, false);
  outerL.loadAll(false);
  EXPECT_EQ(innerLogL, "");
  // The first entry comes from load(1, false), the other two from loadAll, which calls the virtual
  // load for each index.
  EXPECT_EQ(outerLogL, "1:n 0:n 1:n ");
  // Recursive: the nested collection loads all of its elements.
  outerL.load(0, true);
  // Element 0 is a plain int object, so the recursive flag has nothing to descend into.
  EXPECT_EQ(innerLogL, "");
  outerL.load(1, true);
  EXPECT_EQ(innerLogL, "0:r 1:r ");
  // The object's own loading from a file is still there.
  EXPECT_NE(tarselThrownText<esm_Error>([&] { outerL.load("no-such-file.txt"); }), "(nothing thrown)");
}

TEST(EbsObjectListTest, ListFilesLoadLazily) {
  // Created first, so that QMX_PATH is already set when the bare names below are resolved.
  ListFolder folderL;
  folderL.make("a.txt", "ebs_IntObj 1 ");
  folderL.make("b.txt", "ebs_IntObj 2 ");
  folderL.make("c.txt", "ebs_IntObj 3 ");
  folderL.make("parts.lst", "a.txt\nb.txt\nc.txt\n");
  // A ".lst" name is created as a file list by the file-type table.
  ebs_ObjectFRef refL;
  refL.ptrE.setFileName("parts.lst");
  ebs_Object* objectL = refL.object();
  ASSERT_NE(objectL, nullptr);
  ASSERT_TRUE(objectL->isA(ebs_ObjectFList::staticClassId()));
  ebs_ObjectFList& filesL = static_cast<ebs_ObjectFList&>(*objectL);
  ASSERT_EQ(filesL.size(), 3);
  // Reading the list file stores names without opening the files they name.
  for (int32 i = 0; i < 3; ++i) EXPECT_FALSE(filesL.ref(i).ptrE.objectE);
  // ptr() loads through a copy; the element stays unloaded.
  ebs_ObjectPtr secondL = filesL.ptr(1);
  ASSERT_TRUE(secondL);
  EXPECT_EQ(static_cast<ebs_IntObj&>(*secondL).valueE, 2);
  EXPECT_FALSE(filesL.ref(1).ptrE.objectE);
  // Indexing, unlike ptr(), loads into the element itself, so its object is present afterwards.
  EXPECT_EQ(intAt(filesL, 0), 1);
  EXPECT_TRUE(filesL.ref(0).ptrE.objectE);
  filesL.unloadAll(false);
  EXPECT_FALSE(filesL.ref(0).ptrE.objectE);
  // A string list: the object list loads every file, the file list none.
  ebs_StringListObj namesL;
  namesL.valueE.append(ebs_String("c.txt"));
  namesL.valueE.append(ebs_String("missing.txt"));
  ebs_ObjectFList lazyL(namesL);
  EXPECT_EQ(lazyL.size(), 2);
  // Works although "missing.txt" does not exist, because nothing touches element 1.
  EXPECT_EQ(intAt(lazyL, 0), 3);
  ebs_ObjectList eagerL;
  // The object list has to hold real objects, so the assignment opens both files and fails at the
  // second.
  EXPECT_NE(tarselThrownText<esm_Error>([&] { eagerL = namesL; }).find("missing.txt"),
            std::string::npos);
  // collectivate keeps every element inline.
  filesL.collectivate();
  // With the objects stored inline, no file name is left in the text.
  EXPECT_EQ(tarselObjectBytes(filesL, esm_IO_ASCII).find(".txt"), std::string::npos);
  // "load" names a file holding the whole list; one that names itself stops.
  folderL.make("outer.txt", "ebs_ObjectList load \"inner.txt\"");
  folderL.make("inner.txt", "ebs_ObjectList ebs_IntObj 5 end_of_list");
  folderL.make("loop.txt", "ebs_ObjectFList load \"loop.txt\"");
  ebs_ObjectList outerL;
  // The outer file is given by its full path; "inner.txt" inside it is a bare name and is found
  // through QMX_PATH.
  outerL.load((folderL.path() + "/outer.txt").c_str());
  EXPECT_EQ(intAt(outerL, 0), 5);
  ebs_ObjectFList loopL;
  // Each pass through loop.txt opens it again, so the depth limit of 64 is what ends the recursion
  // with an error.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { loopL.load((folderL.path() + "/loop.txt").c_str()); }),
            "ert_Error esm_InStream& ebs_ObjectFList::read( esm_InStream& inA ): file "
            "references nested deeper than 64");
}

}  // namespace
