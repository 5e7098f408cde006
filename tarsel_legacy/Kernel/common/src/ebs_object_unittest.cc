/*
 * Tests the base class through a small probe library of its own. Each test first calls probeInit,
 * because stored class ids and clones are resolved through the registered table and factory. The
 * probe classes differ in just what the tests need: one has a field, one derives from it, one has
 * no factory branch, and one table entry is no object class. With them the tests cover equality,
 * cloning, pointer counts, the stored forms and the error texts.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A small class of a library of its own in a free slot: one int32 field,
// a second class derived from it, and a class that is no object.
ebs_ClassId probeTableE[] = {{0x1E000, "eye_NoClass", "eye_NoClass"},
                             {0x1E001, "eye_Probe", "ebs_Object"},
                             {0x1E002, "eye_SubProbe", "eye_Probe"},
                             {0x1E003, "eye_Value", "eye_NoClass"},
                             {0x1E004, "eye_Other", "ebs_Object"}};

// write() and read() call the base first, so the class id precedes the field in the stream. Both
// must keep the same order.
class eye_Probe : public ebs_Object {
 public:
  ebs_Object& operator=(const ebs_Object& objectA) override {
    if (!objectA.classId().isDerivedFrom(probeTableE[1])) {
      ebs_throwConversionError(
          "ebs_Object& eye_Probe::operator=( const ebs_Object& objectA ): ",
          objectA, probeTableE[1]);
    }
    // The cast is unchecked and relies on the class test above: a class that names eye_Probe as
    // its base in the table must also derive from it in C++.
    valueE = static_cast<const eye_Probe&>(objectA).valueE;
    return *this;
  }
  const ebs_ClassId& classId() const override { return probeTableE[1]; }
  esm_OutStream& write(esm_OutStream& outA) const override {
    ebs_Object::write(outA);
    outA.write(valueE);
    return outA;
  }
  esm_InStream& read(esm_InStream& inA) override {
    ebs_Object::read(inA);
    inA.read(valueE);
    return inA;
  }
  int32 valueE = 0;
};

// Adds nothing but its own id; the field, the stored form and the virtual assignment come from
// eye_Probe.
class eye_SubProbe : public eye_Probe {
 public:
  const ebs_ClassId& classId() const override { return probeTableE[2]; }
};

// Has a table entry but no branch in probeCreate, so its stored id can be read while cloning it is
// refused.
class eye_Other : public ebs_Object {
 public:
  const ebs_ClassId& classId() const override { return probeTableE[4]; }
};

// The nothrow form returns null when memory runs out. Any id without a branch ends in
// ebs_refuseCreate, which throws, so no return follows it.
ebs_Object* probeCreate(uint32 classIdA) {
  if (classIdA == 0x1E001) return new (std::nothrow) eye_Probe;
  if (classIdA == 0x1E002) return new (std::nothrow) eye_SubProbe;
  ebs_refuseCreate("eye", false, probeTableE, 5, classIdA);
}

// The tests share one process and may run in any order, so each calls this and the flag limits the
// registration to the first call.
void probeInit() {
  static bool doneL = false;
  if (doneL) return;
  doneL = true;
  // The library number forms the upper part of the ids and the table index the last three hex
  // digits: 0x1E002 is entry 2 of library 0x01E.
  ebs_registerLib(0x01E, probeTableE, 5, probeCreate);
}

TEST(EbsObjectTest, BaseEqualityComparesClassesOnly) {
  probeInit();
  eye_Probe aL, bL;
  aL.valueE = 1;
  bL.valueE = 2;
  eye_SubProbe subL;
  // The values 1 and 2 differ, but the base compares only the class ids, which match.
  EXPECT_TRUE(aL.ebs_Object::operator==(bL));
  EXPECT_FALSE(aL.ebs_Object::operator==(subL));
  EXPECT_TRUE(subL.isA(probeTableE[1]));
  EXPECT_TRUE(subL.isA(ebs_Object::staticClassId()));
  EXPECT_FALSE(aL.isA(probeTableE[2]));
  ebs_Object plainL;
  EXPECT_STREQ(plainL.classId().nameE, "ebs_Object");
  EXPECT_EQ(plainL.classId().idE, 0x0Bu);
  // Compares addresses: classId() returns the table's record itself, not a copy.
  EXPECT_EQ(&plainL.classId(), &ebs_classId("ebs_Object"));
  // A count of 1 is where an object starts, even one on the stack that no pointer holds.
  EXPECT_EQ(plainL.refCountE, 1);
}

TEST(EbsObjectTest, CloneAndConversion) {
  probeInit();
  eye_SubProbe subL;
  subL.valueE = 7;
  ebs_ObjectPtr cloneL = subL.clone();
  ASSERT_TRUE(cloneL);
  EXPECT_EQ(cloneL->refCountE, 1);
  // clone() passes the object's own class id to the factory, so the copy is an eye_SubProbe and
  // not just its base.
  EXPECT_EQ(&cloneL->classId(), &probeTableE[2]);
  EXPECT_EQ(static_cast<eye_Probe&>(*cloneL).valueE, 7);
  eye_Probe probeL;
  // This picks the implicit copy assignment, since eye_Probe is a closer match than ebs_Object;
  // copy() below goes through the overridden operator with the class check.
  probeL = subL;
  EXPECT_EQ(probeL.valueE, 7);
  eye_Other otherL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { probeL.copy(otherL); }),
            "ert_Error ebs_Object& eye_Probe::operator=( const ebs_Object& "
            "objectA ): cannot convert class 'eye_Other&' into 'eye_Probe&'");
  // No factory entry: the refusal, and nothing left behind.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { otherL.clone(); }),
            "ert_Error ebs_Object* eye_create( uint32 classIdA ): creation of "
            "class 'eye_Other' is disabled or not implemented");
  ebs_Object plainL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { plainL.clone(); }),
            "ert_Error ebs_Object* ebs_create( uint32 classIdA ): creation of "
            "class 'ebs_Object' is disabled or not implemented");
}

TEST(EbsObjectTest, ObjectPtrCountsAndCreate) {
  probeInit();
  ebs_ObjectPtr ptrL;
  ptrL.create(probeTableE[1]);
  ASSERT_TRUE(ptrL);
  EXPECT_EQ(ptrL->refCountE, 1);
  ebs_Object* objectL = ptrL.get();
  ptrL = objectL;  // the same object: no count changes
  EXPECT_EQ(objectL->refCountE, 1);
  {
    ebs_ObjectPtr otherL = ptrL;
    EXPECT_EQ(objectL->refCountE, 2);
  }
  // The inner pointer gave up its share at the end of the block.
  EXPECT_EQ(objectL->refCountE, 1);
  ptrL = nullptr;  // releases (LeakSanitizer checks the deletion)
  EXPECT_FALSE(ptrL);
  // eye_Value is in the table, but its base is eye_NoClass, so it is refused as a non-object, with
  // another error than a missing factory branch gives.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ptrL.create(probeTableE[3]); }),
            "ert_Error ebs_ObjectPtr& ebs_ObjectPtr::create( const ebs_ClassId& "
            "classIdA ): 'eye_Value' is not derived from ebs_Object");
}

TEST(EbsObjectTest, StringAndFileForms) {
  probeInit();
  eye_SubProbe subL;
  subL.valueE = -42;
  ebs_String textL;
  subL.writeToString(textL);
  EXPECT_STREQ(textL.cStr(), "eye_SubProbe -42");
  eye_Probe readL;
  // The text names eye_SubProbe, yet an eye_Probe can read it, because read() asks only for some
  // object class.
  readL.readFromString(textL);
  EXPECT_EQ(readL.valueE, -42);
  TarselTestFolder folderL;
  // Both rounds write the same file and binary comes last, so the bytes checked after the loop are
  // the binary form.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    std::string fileL = folderL.path() + "/probe.txt";
    subL.save(fileL.c_str(), typeL);
    eye_Probe loadedL;
    loadedL.load(fileL.c_str());
    EXPECT_EQ(loadedL.valueE, -42) << typeL;
  }
  // Ten bytes: two leading bytes, the id 0x1E002 and the value -42 as D6 FF FF FF, both low byte
  // first.
  EXPECT_EQ(folderL.read(folderL.path() + "/probe.txt"),
            std::string("\0\3\x02\xE0\x01\0\xD6\xFF\xFF\xFF", 10));
}

TEST(EbsObjectTest, ReadRefusesStoredNonObjectsAndBadIds) {
  probeInit();
  eye_Probe probeL;
  auto readText = [&](const char* textA) {
    return tarselThrownText<ert_Error>(
        [&] { probeL.readFromString(ebs_String(textA)); });
  };
  // The name is found in the table, so the id itself reads well; the refusal comes from the
  // derivation check after it.
  EXPECT_EQ(readText("eye_Value 3"),
            "ert_Error esm_InStream& ebs_Object(eye_Probe)::read( esm_InStream& "
            "inA ): reading file of class 'eye_Value' which is not an object");
  EXPECT_EQ(readText("ebs_String 3"),
            "ert_Error esm_InStream& ebs_Object(eye_Probe)::read( esm_InStream& "
            "inA ): reading file of class 'ebs_String' which is not an object");
  // Here the lookup of the name fails, and the inner error's text is carried along after the outer
  // one.
  EXPECT_EQ(readText("ebs_Nothing 3"),
            "ert_Error esm_InStream& ebs_Object(eye_Probe)::read( esm_InStream& "
            "inA ): Error reading class id from file. Original error "
            "message:\nert_Error const ebs_ClassId& ebs_LibId::libId( const "
            "char* nameA ) const: could not find class 'ebs_Nothing' in "
            "library 'ebs'");
  // Another object class goes on with this class's fields.
  EXPECT_EQ(readText("eye_Other 5"), "(nothing thrown)");
  // The probe took the 5 that was stored under the other class's name.
  EXPECT_EQ(probeL.valueE, 5);
  // The four id bytes are zero, which the class id's own read rejects; that error is wrapped like
  // the one for the unknown name.
  std::string binaryL("\0\3\0\0\0\0", 6);
  esm_InMemStream inL(binaryL.data(), 6, esm_IO_BINARY);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { probeL.read(inL); }),
            "ert_Error esm_InStream& ebs_Object(eye_Probe)::read( esm_InStream& "
            "inA ): Error reading class id from file. Original error "
            "message:\nert_Error esm_InStream& ebs_ClassId::read( esm_InStream& "
            "inA ): binary detection failed (invalid id value)");
}

}  // namespace
