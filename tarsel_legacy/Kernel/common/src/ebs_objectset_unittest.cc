/*
 * Exercises ebs_ObjectSet and ebs_ObjectRef through a small registered class library with one base
 * and one derived class. The set tests cover id order, assignment into held objects, cloning
 * against sharing, and text and binary round trips. The reference test feeds the accepted text
 * forms to read() and follows references into files. Failures are checked by their message, mostly
 * in full, so rewording an error in the library breaks these tests.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A base class and a derived one of a library in a free slot (tag "yd").
ebs_ClassId setProbeTableE[] = {{0x1D000, "eyd_NoClass", "eyd_NoClass"},
                                {0x1D001, "eyd_Base", "ebs_Object"},
                                {0x1D002, "eyd_Derived", "eyd_Base"}};

// Carries one value so that a test can tell whether an assignment arrived. Its operator= also
// accepts an eyd_Derived, which is what lets set() assign a derived object into a held base
// object.
class eyd_Base : public ebs_Object {
 public:
  ebs_Object& operator=(const ebs_Object& objectA) override {
    valueE = ebs_assignable<eyd_Base>(objectA, "eyd_Base::operator=: ").valueE;
    return *this;
  }
  const ebs_ClassId& classId() const override { return setProbeTableE[1]; }
  static const ebs_ClassId& staticClassId() { return setProbeTableE[1]; }
  int32 valueE = 0;
};

// Differs from its base only in the class id, so the id alone shows which class was created or
// kept.
class eyd_Derived : public eyd_Base {
 public:
  const ebs_ClassId& classId() const override { return setProbeTableE[2]; }
};

// The creation function handed to ebs_registerLib. Nothing is returned after ebs_refuseCreate, so
// that call must not come back for an id outside the two classes.
ebs_Object* setProbeCreate(uint32 classIdA) {
  if (classIdA == 0x1D001) return new (std::nothrow) eyd_Base;
  if (classIdA == 0x1D002) return new (std::nothrow) eyd_Derived;
  ebs_refuseCreate("eyd", false, setProbeTableE, 3, classIdA);
}

// Each test calls this first, so the tests can run alone or in any order; the static flag keeps
// the library from being registered twice in one process.
void setProbeInit() {
  static bool doneL = false;
  if (doneL) return;
  doneL = true;
  std::string errorL = tarselThrownText<ert_Error>(
      [] { ebs_registerLib(0x01D, setProbeTableE, 3, setProbeCreate); });
  ASSERT_EQ(errorL, "(nothing thrown)");
}

ebs_ObjectSet readSet(const std::string& bytesA, esm_IOType typeA) {
  // The length is passed explicitly because binary forms may contain zero bytes.
  esm_InMemStream inL(bytesA.data(), static_cast<int64>(bytesA.size()), typeA);
  ebs_ObjectSet setL;
  setL.read(inL);
  return setL;
}

TEST(EbsObjectSetTest, IdsStayOrderedAndUnique) {
  setProbeInit();
  ebs_ObjectSet setL;
  // 5 goes to position 0, 2 then goes before it and also gets 0, and 9 goes to the end at 2.
  EXPECT_EQ(setL.add(5), 0);
  EXPECT_EQ(setL.add(2), 0);
  EXPECT_EQ(setL.add(9), 2);
  EXPECT_EQ(setL.idAt(0), 2);
  EXPECT_EQ(setL.idAt(1), 5);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { setL.add(5); }),
            "ert_Error int32 ebs_ObjectSet::addId( int32 idA ): id = 5 is already in use");
  EXPECT_EQ(setL.size(), 3);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { setL.objectRef(4); }),
            "ert_Error ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id "
            "'4' is not contained");
  // The const overload has its own message, so it needs a const reference to be reached.
  const ebs_ObjectSet& constL = setL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { constL[4]; }),
            "ert_Error const ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ) "
            "const: id '4' is not contained");
  // 64 more ids (negative ones too): the array grows by 64 at a time.
  for (int32 i = 0; i < 64; ++i) setL.add(-1000 + 31 * i);
  // The added ids run from -1000 to 953 in steps of 31 and pass from -8 to 23, so none meets the
  // 2, 5 and 9 already held. They land on both sides of those three.
  EXPECT_EQ(setL.size(), 67);
  // The first id takes the array to 64 slots and the 65th to 128.
  EXPECT_EQ(setL.idsE.allocatedSizeE, 128);
  for (int32 i = 1; i < setL.size(); ++i) EXPECT_LT(setL.idAt(i - 1), setL.idAt(i));
  // Id 9 is held but its element is still empty, so set() has no object to assign into and must
  // store a clone.
  setL.set(9, ebs_IntObj(4));
  ASSERT_NE(setL[9], nullptr);
  EXPECT_EQ(setL[9]->classId().idE, ebs_IntObj::staticClassId().idE);
  setL.removeId(9);
  // Removing an id that is no longer there does nothing, hence 66 and not 65 below.
  setL.removeId(9);
  EXPECT_FALSE(setL.isId(9));
  EXPECT_EQ(setL.size(), 66);
}

TEST(EbsObjectSetTest, SetAssignsIntoAHeldBaseObject) {
  setProbeInit();
  ebs_ObjectSet setL;
  setL.create(1, eyd_Base::staticClassId());
  eyd_Derived derivedL;
  derivedL.valueE = 6;
  ebs_Object& storedL = setL.set(1, derivedL);
  // The held object is still an eyd_Base although an eyd_Derived was passed; only the value 6 was
  // taken over.
  EXPECT_EQ(storedL.classId().idE, 0x1D001u);
  EXPECT_EQ(static_cast<eyd_Base&>(storedL).valueE, 6);
  // Absent id: a new element holding a clone.
  EXPECT_EQ(setL.set(3, derivedL).classId().idE, 0x1D002u);
  EXPECT_EQ(setL.countOfClass(eyd_Base::staticClassId()), 2);
  // Id 3 stands at position 1. There is no second derived object, so the next line gets the size,
  // 2.
  EXPECT_EQ(setL.indexOfClass(setProbeTableE[2], 0), 1);
  EXPECT_EQ(setL.indexOfClass(setProbeTableE[2], 1), 2);
  // Copies clone, the typed assignment shares.
  ebs_ObjectSet cloneL(setL);
  // Equal contents at different addresses: the copy constructor goes through the cloning
  // assignment.
  EXPECT_NE(cloneL[1], setL[1]);
  EXPECT_TRUE(sameObject(cloneL, setL));
  ebs_ObjectSet sharedL;
  sharedL = setL;
  EXPECT_EQ(sharedL[1], setL[1]);
  // An ebs_IntObj is no ebs_ObjectSet, so this picks the overload taking ebs_Object, which checks
  // the class at run time.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { sharedL = ebs_IntObj(1); }),
            "ert_Error ebs_Object& ebs_ObjectSet::operator=( const ebs_Object& "
            "objectA ): cannot convert class 'ebs_IntObj&' into 'ebs_ObjectSet&'");
}

TEST(EbsObjectSetTest, StoredFormsRoundTrip) {
  setProbeInit();
  ebs_ObjectSet setL;
  ebs_FloatArr arrL;
  arrL.size(2);
  arrL.dataE[0] = 1.5f;
  arrL.dataE[1] = -2.0f;
  setL.set(-3, arrL);
  setL.set(2, ebs_IntObj(8));
  // An id with an empty element, to show that the stored forms keep the id and its null apart from
  // an absent id.
  setL.add(7);
  EXPECT_EQ(tarselObjectBytes(ebs_ObjectSet(), esm_IO_ASCII), "ebs_ObjectSet end_of_list\n");
  std::string textL = tarselObjectBytes(setL, esm_IO_ASCII);
  EXPECT_NE(textL.find("id = 7\nebs_ObjectRef to NULL \nend_of_list\n"), std::string::npos)
      << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_ObjectSet backL = readSet(tarselObjectBytes(setL, typeL), typeL);
    EXPECT_TRUE(sameObject(backL, setL)) << typeL;
    EXPECT_EQ(backL[7], nullptr);
  }
  EXPECT_TRUE(sameObject(ebs_ObjectSet(), ebs_ObjectSet()));
  EXPECT_FALSE(sameObject(setL, ebs_ObjectSet()));
  // Repeated and out-of-order ids are refused.
  EXPECT_EQ(tarselThrownText<ert_Error>([] {
              // The second id throws as soon as it has been read, so the text can stop there
              // without a reference or a closing word.
              readSet("ebs_ObjectSet id = 1 ebs_ObjectRef to NULL id = 1", esm_IO_ASCII);
            }),
            "ert_Error int32 ebs_ObjectSet::addId( int32 idA ): id = 1 is already in use");
  ebs_ObjectSet twoL;
  twoL.add(1);
  twoL.add(2);
  // Stores a valid set and swaps the bytes of its id array for those of 2, 1. Both elements are
  // empty, so the order of the ids is all that is wrong, and the check fails at index 1.
  std::string binaryL = tarselObjectBytes(twoL, esm_IO_BINARY);
  ebs_IntArr idsL;
  idsL.size(2);
  idsL.dataE[0] = 2;
  idsL.dataE[1] = 1;
  std::string swappedL = tarselObjectBytes(idsL, esm_IO_BINARY);
  std::string sortedL = tarselObjectBytes(twoL.idsE, esm_IO_BINARY);
  binaryL.replace(binaryL.find(sortedL), sortedL.size(), swappedL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readSet(binaryL, esm_IO_BINARY); })
                .find("not in ascending order"),
            std::string::npos);
}

TEST(EbsObjectRefTest, FormsEqualityAndFiles) {
  setProbeInit();
  // Two separate objects with the same value, so equality has to compare the objects and not their
  // addresses.
  ebs_ObjectRef aL(ebs_IntObj(3));
  ebs_ObjectRef bL(ebs_IntObj(3));
  ebs_ObjectRef emptyL;
  EXPECT_TRUE(aL == bL);
  EXPECT_FALSE(aL == emptyL);
  EXPECT_TRUE(emptyL == ebs_ObjectRef());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { emptyL.object(ebs_IntObj::staticClassId()); }),
            "ert_Error const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& "
            "cidA ) const: cidA = ebs_IntObj no object is referenced");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { aL.object(ebs_FloatArr::staticClassId()); }),
            "ert_Error const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& "
            "cidA ) const: cannot cast 'ebs_IntObj&' to 'ebs_FloatArr&'");
  TarselTestFolder folderL;
  folderL.make("int.txt", "ebs_IntObj 12 ");
  // The file holds nothing but a quoted reference to itself, so loading it recurses until the
  // depth limit throws.
  std::string selfL = folderL.make("self.txt", "\"./self.txt\"");
  struct Case {
    std::string text;
    int32 value;  // -1: empty
  } casesL[] = {
      {"\"" + folderL.path() + "/int.txt\"", 12},
      {"NULL", -1},
      {"ebs_ObjectRef to NULL ", -1},
      {"ebs_ObjectRef to ebs_IntObj 5 ", 5},
      {"ebs_IntObj 6 ", 6},
      {"ebs_ObjectFRef to \"" + folderL.path() + "/int.txt\"", 12},
      {"ebs_ObjectFRef to NULL ", -1},
  };
  for (const Case& caseL : casesL) {
    esm_InMemStream inL(caseL.text.data(), static_cast<int64>(caseL.text.size()),
                        esm_IO_ASCII);
    // Starts out holding 99, so a form that should empty the reference or replace its object fails
    // if the old object survives.
    ebs_ObjectRef refL(ebs_IntObj(99));
    refL.read(inL);
    // The cast gives null for an empty reference, which the next line turns into -1.
    const ebs_IntObj* intL = dynamic_cast<const ebs_IntObj*>(refL.ptrE.get());
    EXPECT_EQ(intL != nullptr ? intL->valueE : -1, caseL.value) << caseL.text;
  }
  EXPECT_EQ(tarselThrownText<ert_Error>([] {
              const char textL[] = "garbage";
              esm_InMemStream inL(textL, 7, esm_IO_ASCII);
              ebs_ObjectRef().read(inL);
            }),
            "ert_Error ebs_ObjectRef& ebs_ObjectRef::read( esm_InStream& inA ):\n"
            "Could not detect class ID.\nUnknown data format.\n...reading:\ngarbage");
  // A quoted name that names its own file stops at the nesting limit.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ebs_ObjectRef().load(selfL.c_str()); }),
            "ert_Error void ebs_ObjectRef::load( const char* fileA ): file "
            "references nested deeper than 64");
  // A stored ebs_ObjectRef read where a file reference is expected.
  const char refTextL[] = "ebs_ObjectRef to ebs_IntObj 2 ";
  // The length leaves out the terminating zero of the literal.
  esm_InMemStream refInL(refTextL, sizeof(refTextL) - 1, esm_IO_ASCII);
  ebs_ObjectFRef frefL;
  frefL.read(refInL);
  EXPECT_TRUE(frefL == ebs_IntObj(2));
}

}  // namespace
