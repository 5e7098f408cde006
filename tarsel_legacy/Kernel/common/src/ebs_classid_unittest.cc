/*
 * Tests the class registry: lookups by id and name, the layout of the registered tables, the text
 * and binary forms of a class id, and the errors for faulty registrations. Lookup and stream tests
 * work on the tables as already registered and leave them unchanged. Tests that register something
 * run in a child process, because a registration cannot be taken back and would affect the other
 * tests. Error texts are compared in full, so a change of wording in the registry has to be made
 * here too.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Runs |callA| in a fresh process (the registry cannot be undone) and
// expects it to throw |expectedA|.
template <class Call>
void expectThrownInChild(Call callA, const std::string& expectedA) {
  // The "threadsafe" style starts the test program anew for the child, so registrations made
  // earlier in the parent process are not simply inherited by a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string textL = tarselThrownText<ert_Error>(callA);
        std::fprintf(stderr, "%s\n", textL.c_str());
        _exit(textL == expectedA ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << expectedA;
}

// Builds the string from pointer and length, because the binary form contains zero bytes that
// would end a C string early.
std::string classIdBytes(const ebs_ClassId& classIdA, esm_IOType ioTypeA) {
  esm_OutMemStream outL(ioTypeA);
  classIdA.write(outL);
  return std::string(reinterpret_cast<const char*>(outL.buffer()),
                     static_cast<size_t>(outL.size()));
}

TEST(EbsClassIdTest, IdsAndNamesBothWays) {
  // The ids show the packing: 0x400C is library 4, index 12, and 0x40100F is branch 1, library 1,
  // index 15.
  const struct {
    const char* name;
    uint32 id;
  } casesL[] = {{"ebs_ObjectSet", 0x20},
                {"eim_Image", 0x400C},
                {"vfr_FaceFinder", 0x40100F},
                {"ebs_String", 14},
                {"vop_Fourier32ImgVecMap", 0x42C00F}};
  for (const auto& caseL : casesL) {
    const ebs_ClassId& byNameL = ebs_classId(caseL.name);
    EXPECT_EQ(byNameL.idE, caseL.id) << caseL.name;
    // Compares addresses: both lookups must lead to the same table record, not merely to equal
    // ones.
    EXPECT_EQ(&ebs_classId(caseL.id), &byNameL) << caseL.name;
    EXPECT_STREQ(ebs_ClassId(caseL.id).nameE, caseL.name);
    uint32 idL = 0;
    EXPECT_TRUE(ebs_isClassName(caseL.name, &idL));
    EXPECT_EQ(idL, caseL.id);
  }
}

TEST(EbsClassIdTest, ValidityOfIdsAndNames) {
  EXPECT_FALSE(ebs_isClassId(0));
  // Index 0 of library 4 is a placeholder record, so it exists but is no valid class.
  EXPECT_FALSE(ebs_isClassId(0x4000));
  EXPECT_TRUE(ebs_isClassId(0x26));        // ebs_Test, the last of ebs
  // The ebs table has 39 records, so 0x26 (38) is the last index and 0x27 is already outside.
  EXPECT_FALSE(ebs_isClassId(0x27));
  EXPECT_TRUE(ebs_isClassId(0x42C00F));    // the last of vop
  EXPECT_FALSE(ebs_isClassId(0x42C010));
  EXPECT_FALSE(ebs_isClassId(0x5000));     // a slot without classes
  EXPECT_FALSE(ebs_isClassId(0x2u << 22 | 1));  // a branch without slots
  // The top ten bits give branch 1023, far beyond the 15 branch records.
  EXPECT_FALSE(ebs_isClassId(0xFFFFFFFFu));
  // Covers placeholders, names cut off before the tag is complete, a missing class in a known
  // library and a letter without a branch.
  for (const char* nameL : {"ebs_NoClass", "eim_NoClass", "removed", "", "e",
                            "eb", "ebs", "ebs_Nothing", "qbs_Object"}) {
    EXPECT_FALSE(ebs_isClassName(nameL)) << nameL;
  }
  EXPECT_FALSE(ebs_isClassName(nullptr));
}

TEST(EbsClassIdTest, LookupErrorsByName) {
  auto textOf = [](const char* nameA) {
    return tarselThrownText<ert_Error>([&] { ebs_classId(nameA); });
  };
  EXPECT_EQ(textOf("qbs_Object"),
            "ert_Error const ebs_ClassId& ebs_classId( const char* classNameA "
            "): could not find branch of class name qbs_Object");
  // The letter e finds a branch, so the error now comes from the library search. The spelling
  // 'libary' is part of the thrown text and must match.
  EXPECT_EQ(textOf("eqq_Object"),
            "ert_Error const ebs_LibId& ebs_BranchId::libId( const char* tagA ) "
            "const: could not find libary with tag 'qq' in branch 'branch e'");
  EXPECT_EQ(textOf("ebs_Nothing"),
            "ert_Error const ebs_ClassId& ebs_LibId::libId( const char* nameA ) "
            "const: could not find class 'ebs_Nothing' in library 'ebs'");
  // A slot without classes.
  EXPECT_EQ(textOf("exf_Thing"),
            "ert_Error const ebs_ClassId& ebs_LibId::libId( const char* nameA ) "
            "const: could not find class 'exf_Thing' in library 'unused e slot "
            "5'");
  // Short names never read past their end.
  EXPECT_EQ(textOf("e"),
            "ert_Error const ebs_LibId& ebs_BranchId::libId( const char* tagA ) "
            "const: could not find libary with tag '' in branch 'branch e'");
  // One tag character is there and the second is the terminator, so the message shows just 'b'.
  EXPECT_EQ(textOf("eb"),
            "ert_Error const ebs_LibId& ebs_BranchId::libId( const char* tagA ) "
            "const: could not find libary with tag 'b' in branch 'branch e'");
  EXPECT_EQ(textOf(""),
            "ert_Error const ebs_ClassId& ebs_classId( const char* classNameA "
            "): could not find branch of class name ");
}

// Every table as registered by qsd_init: its slot, its count, every id at
// its position, every base resolved and every base chain ending.
TEST(EbsClassIdTest, IntegrityOfAllTables) {
  // type is branch << 10 | library, and count includes the placeholder records. Adding a class to
  // a table means changing its count here and the total below.
  const struct {
    const char* prefix;
    uint32 type;
    int32 count;
  } libsL[] = {{"ebs", 0x000, 39}, {"ets", 0x001, 50}, {"egr", 0x002, 10},
               {"ege", 0x003, 15}, {"eim", 0x004, 31}, {"egp", 0x007, 23},
               {"epi", 0x00B, 38}, {"est", 0x00C, 20}, {"enn", 0x00D, 14},
               {"evc", 0x015, 27}, {"egc", 0x016, 35}, {"erf", 0x01F, 14},
               {"vbs", 0x400, 1},  {"vfr", 0x401, 57}, {"vfs", 0x413, 27},
               {"vfh", 0x415, 31}, {"vbf", 0x416, 40}, {"vpf", 0x41C, 23},
               {"vde", 0x41F, 20}, {"vqc", 0x423, 15}, {"vgc", 0x424, 6},
               {"vlf", 0x425, 26}, {"vcs", 0x426, 3},  {"vcf", 0x427, 18},
               {"vfv", 0x428, 11}, {"vtr", 0x429, 16}, {"vcl", 0x42A, 7},
               {"vpt", 0x42B, 7},  {"vop", 0x42C, 16}};
  int32 totalL = 0;
  for (const auto& libL : libsL) {
    SCOPED_TRACE(libL.prefix);
    const ebs_BranchId& branchL = ebs_branch(libL.type >> 10);
    // An assertion, since the next line indexes this array and a null pointer would crash the
    // test.
    ASSERT_NE(branchL.libIdArrE, nullptr);
    const ebs_LibId& slotL = branchL.libIdArrE[libL.type & 0x3FF];
    EXPECT_EQ(slotL.typeE, libL.type);
    EXPECT_EQ(slotL.tagE[0], libL.prefix[1]);
    EXPECT_EQ(slotL.tagE[1], libL.prefix[2]);
    EXPECT_EQ(slotL.branchIdPtrE, &branchL);
    // Stops here on a wrong size, because the loop below walks slotL.sizeE records.
    ASSERT_EQ(slotL.sizeE, libL.count);
    totalL += slotL.sizeE;
    for (int32 i = 0; i < slotL.sizeE; ++i) {
      const ebs_ClassId& recordL = slotL.classIdArrE[i];
      SCOPED_TRACE(recordL.nameE);
      // For vfr, 0x401 << 12 | 15 gives 0x40100F.
      EXPECT_EQ(recordL.idE, libL.type << 12 | static_cast<uint32>(i));
      EXPECT_EQ(recordL.libE, &slotL);
      // Placeholders only hold a position in the table; they are not found as classes, and
      // "removed" does not even carry the library prefix.
      bool placeholderL = std::strcmp(recordL.nameE, "removed") == 0 ||
                          std::strstr(recordL.nameE, "_NoClass") != nullptr;
      if (!placeholderL) {
        EXPECT_EQ(std::strncmp(recordL.nameE, libL.prefix, 3), 0);
        EXPECT_EQ(recordL.nameE[3], '_');
        EXPECT_TRUE(ebs_isClassName(recordL.nameE));
      }
      // The same rule by which init gives a record no base; any other base name must have been
      // resolved.
      bool rootL = std::strlen(recordL.baseNameE) == 11 &&
                   std::strcmp(recordL.baseNameE + 4, "NoClass") == 0;
      if (rootL) {
        EXPECT_EQ(recordL.baseE, nullptr);
      } else {
        ASSERT_NE(recordL.baseE, nullptr);
        EXPECT_STREQ(recordL.baseE->nameE, recordL.baseNameE);
      }
      int32 stepsL = 0;
      // The limit turns a circular base chain into a failed expectation instead of an endless
      // loop.
      for (const ebs_ClassId* b = &recordL; b != nullptr && stepsL < 100;
           b = b->baseE) {
        ++stepsL;
      }
      EXPECT_LT(stepsL, 100) << "base chain does not end";
    }
  }
  EXPECT_EQ(totalL, 640);
  // The record that was its own base now derives from ebs_Object.
  EXPECT_TRUE(ebs_classId("vfv_Gabor").isDerivedFrom(ebs_classId("ebs_Object")));
  // 0x20 is ebs_ObjectSet, which is not among the bases of vfv_Gabor.
  EXPECT_FALSE(ebs_classId("vfv_Gabor").isDerivedFrom(0x20));
  EXPECT_TRUE(ebs_classId("ebs_ObjectSet").isDerivedFrom(ebs_classId("ebs_Object")));
  // Not every class leads to ebs_Object: the chain of ebs_String ends without it.
  EXPECT_FALSE(ebs_classId("ebs_String").isDerivedFrom(ebs_classId("ebs_Object")));
}

TEST(EbsClassIdTest, RoundTripsAndDetectLeavesTheBytes) {
  const ebs_ClassId& setL = ebs_classId("ebs_ObjectSet");
  EXPECT_EQ(classIdBytes(setL, esm_IO_ASCII), "ebs_ObjectSet ");
  // A 0, the io type 3 and the id 0x20 with its low byte first. The length is given because the
  // literal contains zeros.
  EXPECT_EQ(classIdBytes(setL, esm_IO_BINARY), std::string("\0\3\x20\0\0\0", 6));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY, esm_IO_BINARY3}) {
    for (const char* nameL : {"ebs_ObjectSet", "eim_Image", "vfr_FaceFinder"}) {
      std::string bytesL = classIdBytes(ebs_classId(nameL), typeL);
      esm_InMemStream inL(bytesL.data(), static_cast<int64>(bytesL.size()), typeL);
      ebs_ClassId detectedL;
      detectedL.detect(inL);
      EXPECT_EQ(detectedL.idE, ebs_classId(nameL).idE) << nameL;
      // Detection must leave the position at the start, since the read below uses the same stream.
      EXPECT_EQ(inL.tell(), 0);
      ebs_ClassId readL;
      readL.read(inL);
      EXPECT_EQ(readL.idE, ebs_classId(nameL).idE) << nameL;
      // Library and base pointers show that read copied the whole registered record, not just its
      // id.
      EXPECT_EQ(readL.libE, ebs_classId(nameL).libE);
      EXPECT_EQ(readL.baseE, ebs_classId(nameL).baseE);
    }
  }
  // Comments and white space before a text class id.
  std::string textL = "  # a comment\n\tebs_ObjectSet\n";
  esm_InMemStream inL(textL.data(), static_cast<int64>(textL.size()),
                      esm_IO_ASCII);
  ebs_ClassId readL;
  readL.read(inL);
  EXPECT_EQ(readL.idE, 0x20u);
  // Reading stops at the white space after the name and leaves it in the stream.
  EXPECT_EQ(inL._peek(), '\n');
}

TEST(EbsClassIdTest, OldBinaryFormAndBadBinaryIds) {
  // Runs detect and then read on one stream. idA receives what detect found even when read throws,
  // and a successful read must agree with detect or the helper throws its own error.
  auto readOf = [](const std::string& bytesA, uint32* idA) {
    esm_InMemStream inL(bytesA.data(), static_cast<int64>(bytesA.size()),
                        esm_IO_BINARY);
    ebs_ClassId detectedL;
    detectedL.detect(inL);
    if (idA != nullptr) *idA = detectedL.idE;
    return tarselThrownText<ert_Error>([&] {
      ebs_ClassId classIdL;
      classIdL.read(inL);
      if (classIdL.idE != detectedL.idE) throw ert_Error("detect differs");
    });
  };
  const std::string invalidL =
      "ert_Error esm_InStream& ebs_ClassId::read( esm_InStream& inA ): binary "
      "detection failed (invalid id value)";
  uint32 idL = 1;
  // Old form: branch 1, unused, library 1, index 15.
  EXPECT_EQ(readOf(std::string("\2\1\0\7\0\1\0\x0F\0", 9), &idL),
            "(nothing thrown)");
  // 1 << 22 | 1 << 12 | 15 is 0x40100F; the unused field, set to 7 here, has no influence.
  EXPECT_EQ(idL, 0x40100Fu);
  EXPECT_EQ(readOf(std::string("\1\0\0\0\0\0\0\x20\0", 9), &idL),
            "(nothing thrown)");
  EXPECT_EQ(idL, 0x20u);
  // Negative values and positions outside the tables.
  EXPECT_EQ(readOf(std::string("\1\xFF\xFF\0\0\0\0\x20\0", 9), &idL), invalidL);
  EXPECT_EQ(idL, 0u);
  // Index 0x27 is 39, one past the last of the 39 ebs records.
  EXPECT_EQ(readOf(std::string("\3\0\0\0\0\0\0\x27\0", 9), &idL), invalidL);
  // A library number beyond its ten bits names no class for detect either,
  // though packed into an id it would spill into the branch bits (0x40100F).
  EXPECT_EQ(readOf(std::string("\1\0\0\0\0\1\4\x0F\0", 9), &idL), invalidL);
  EXPECT_EQ(idL, 0u);
  // Current form: id 0 and an id outside the tables are refused; the eim
  // placeholder is accepted by read although detect does not name it.
  EXPECT_EQ(readOf(std::string("\0\3\0\0\0\0", 6), &idL), invalidL);
  EXPECT_EQ(readOf(std::string("\0\3\x27\0\0\0", 6), &idL), invalidL);
  {
    // The id bytes 00 40 00 00 give 0x4000, index 0 of library 4.
    std::string bytesL("\0\3\0\x40\0\0", 6);
    esm_InMemStream inL(bytesL.data(), 6, esm_IO_BINARY);
    ebs_ClassId classIdL;
    classIdL.read(inL);
    EXPECT_STREQ(classIdL.nameE, "eim_NoClass");
  }
  // Lead byte 4 belongs to neither form, so the message lacks the "(invalid id value)" ending.
  EXPECT_EQ(readOf(std::string("\4\0\0\0\0\0\0\0\0", 9), &idL),
            "ert_Error esm_InStream& ebs_ClassId::read( esm_InStream& inA ): "
            "binary detection failed");
  EXPECT_EQ(idL, 0u);
  EXPECT_STREQ(ebs_noClassId().nameE, "ebs_NoClass");
  // Short streams: detect gives nothing and read fails with the stream's
  // error.
  EXPECT_NE(readOf(std::string("\0\3\x20", 3), &idL), "(nothing thrown)");
  // Detection needs six bytes for this form and gets three, so it reports the placeholder id.
  EXPECT_EQ(idL, 0u);
  EXPECT_NE(readOf(std::string(), &idL), "(nothing thrown)");
}

TEST(EbsClassIdTest, TextDetectOfUnknownWords) {
  for (const char* textL : {"size = 3", "ebs_NoClass x", "", "removed"}) {
    esm_InMemStream inL(textL, static_cast<int64>(std::strlen(textL)),
                        esm_IO_ASCII);
    ebs_ClassId classIdL;
    classIdL.detect(inL);
    EXPECT_EQ(classIdL.idE, 0u) << textL;
    // The placeholder was copied, and it belongs to no library.
    EXPECT_EQ(classIdL.libE, nullptr);
  }
}

// Registration faults, each in a process of its own.
ebs_ClassId faultyPositionE[] = {{0x1E000, "eye_NoClass", "eye_NoClass"},
                                 {0x1E002, "eye_Probe", "ebs_Object"}};
// The position is right here; the fault is a base whose library is not yet registered after
// ebs_init alone.
ebs_ClassId faultyBaseE[] = {{0x1E000, "eye_NoClass", "eye_NoClass"},
                             {0x1E001, "eye_Probe", "eim_Image"}};
// The last record derives from its neighbour, which init has to find in the table being
// registered.
ebs_ClassId goodTableE[] = {{0x1E000, "eye_NoClass", "eye_NoClass"},
                            {0x1E001, "eye_Probe", "ebs_Object"},
                            {0x1E002, "eye_Later", "eye_Probe"}};

// Only fills the factory argument; no test here creates an object through it.
ebs_Object* faultyCreate(uint32) { return nullptr; }

TEST(EbsClassIdTest, FaultyTablesAreRefused) {
  expectThrownInChild(
      [] {
        ebs_init();
        ebs_registerLib(0x01E, goodTableE, 3, faultyCreate);
        // The first call takes slot 30, so the same call again must be refused.
        ebs_registerLib(0x01E, goodTableE, 3, faultyCreate);
      },
      "ert_Error ebs_LibId& ebs_LibId::init( int32 sizeA, const ebs_ClassId* "
      "classIdArrA, ebs_CreateFPtr createFPtrA, const ebs_BranchId* "
      "branchIdPtrA ): attempt to initialize library 'unused e slot 30' in "
      "branch 'branch e' twice");
  expectThrownInChild(
      [] {
        ebs_init();
        // The second record has index 2 in its id but stands at position 1.
        ebs_registerLib(0x01E, faultyPositionE, 2, faultyCreate);
      },
      "ert_Error ebs_LibId& ebs_LibId::init( int32 sizeA, const ebs_ClassId* "
      "classIdArrA, ebs_CreateFPtr createFPtrA, const ebs_BranchId* "
      "branchIdPtrA ): \ninitializing library 'unused e slot 30' in branch "
      "'branch e':\nmasked class id number '2' of class 'eye_Probe' and class "
      "registration position '1' does not match");
  // 0x20 is slot 32, one past the last. ebs_init is not needed, as the call attaches the branch's
  // slot table itself.
  expectThrownInChild(
      [] { ebs_registerLib(0x020, goodTableE, 3, faultyCreate); },
      "ert_Error void ebs_registerLib( ebs_LibType libTypeA, ebs_ClassId* "
      "classIdArrA, int32 sizeA, ebs_CreateFPtr createFPtrA ): lib index "
      "number '32' is out of range [0, 31]");
  expectThrownInChild(
      [] { vbs_registerLib(0x42D, goodTableE, 3, faultyCreate); },
      "ert_Error void vbs_registerLib( ebs_LibType libTypeA, ebs_ClassId* "
      "classIdArrA, int32 sizeA, ebs_CreateFPtr createFPtrA ): lib index "
      "number '45' is out of range [0, 44]");
  // A base in a library that registers later.
  expectThrownInChild(
      [] {
        ebs_init();
        ebs_registerLib(0x01E, faultyBaseE, 2, faultyCreate);
      },
      "ert_Error ebs_ClassId& ebs_ClassId::init( const ebs_LibId* libIdPtrA "
      "): attempt to initialize class 'eye_Probe': could not find base class "
      "'eim_Image'");
  expectThrownInChild(
      [] {
        ebs_init();
        // ebs_init has already attached the slot array of branch 0, so attaching it again must
        // fail.
        ebs_registerBranch(0, ebs_branch0LibIdArr, 32);
      },
      "ert_Error ebs_BranchId& ebs_BranchId::init( int32 sizeA, const "
      "ebs_LibId* libIdArrA ): attempt to register branch 'branch e' twice");
  expectThrownInChild(
      [] { ebs_registerBranch(15, ebs_branch0LibIdArr, 32); },
      "ert_Error void ebs_registerBranch( ebs_BranchType branchTypeA, const "
      "ebs_LibId* libIdArrA, uint32 sizeA ): branch type number '15' is out "
      "of range [0, 14]");
  expectThrownInChild(
      [] {
        ebs_init();
        // Record 1 got its library during ebs_init, which makes this a second initialization.
        ebs_classIdArr[1].init(&ebs_branch0LibIdArr[0]);
      },
      "ert_Error ebs_ClassId& ebs_ClassId::init( const ebs_LibId* libIdPtrA "
      "): attempt to initialize class 'ebs_AbsPhaseArr' twice");
}

TEST(EbsClassIdTest, BaseInTheSameTableAndPlaceholderBase) {
  // The checks run inside the child, where the new library exists, and the exit code carries the
  // result back to the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ebs_init();
        ebs_registerLib(0x01E, goodTableE, 3, faultyCreate);
        bool okL = goodTableE[2].baseE == &goodTableE[1] &&
                   goodTableE[1].baseE == &ebs_classIdArr[0x0B] &&
                   goodTableE[0].baseE == nullptr &&
                   ebs_isClassName("eye_Later") && ebs_isClassId(0x1E002);
        _exit(okL ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
