/*
 * Links static class, library and branch tables into a registry and finds records by id, by name
 * or from a stream. Registration runs top down: a branch receives its slot array, a slot its class
 * table, and each record then its library and base pointers. Bases are looked up by name in the
 * same tables, so a base's library must be registered before or be the one in progress. Lookups by
 * id index by position, which is why registration compares ids with positions; lookups by name go
 * by branch letter, two tag characters and the full name.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Id 0 and no library: a copy of this record is refused by create and by ebs_isClassId.
constexpr ebs_ClassId classIdNoClassRecord(0, "ebs_NoClass", nullptr);
constexpr int32 classIdMaxWord = 1024;
constexpr const char* classIdWordStop = " \t\r\n";

// Every slot of the two branches at most once.
const ebs_LibId* classIdRegisteredE[ebs_branchCount * 45];
int32 classIdRegisteredCountE = 0;

// A slot may have no tag, hence the null test. wantedA needs two readable characters, which
// findLib makes sure of before it calls.
bool classIdSameTag(const char* tagA, const char* wantedA) {
  return tagA != nullptr && tagA[0] == wantedA[0] && tagA[1] == wantedA[1];
}

// The record at (branch, library, index) when the registered tables reach
// it, else null.
const ebs_ClassId* classIdAt(uint32 branchA, uint32 libA, uint32 indexA) {
  if (branchA >= static_cast<uint32>(ebs_branchCount)) return nullptr;
  const ebs_BranchId& branchL = ebs_branchIdArr[branchA];
  // A branch that was not registered still has a null library array, so this must come before libA
  // is used as an index.
  if (branchL.libIdArrE == nullptr ||
      libA >= static_cast<uint32>(branchL.sizeE)) {
    return nullptr;
  }
  const ebs_LibId& libL = branchL.libIdArrE[libA];
  if (libL.classIdArrE == nullptr || indexA >= static_cast<uint32>(libL.sizeE)) {
    return nullptr;
  }
  return &libL.classIdArrE[indexA];
}

// Lookup by name without throwing: null at the first step that fails.
const ebs_ClassId* classIdFindByName(const char* nameA) {
  // The tests stop at the first zero character, so a name such as "eb" is not read past its end.
  if (nameA == nullptr || nameA[0] == 0 || nameA[1] == 0 || nameA[2] == 0) {
    return nullptr;
  }
  for (const ebs_BranchId& branchL : ebs_branchIdArr) {
    if (branchL.tagE == nullptr || branchL.tagE[0] != nameA[0]) continue;
    const ebs_LibId* libL = branchL.findLib(nameA + 1);
    // The first branch with a matching letter decides; a miss there ends the search.
    return libL == nullptr ? nullptr : libL->findClass(nameA);
  }
  return nullptr;
}

// Index 0 of a class table is a placeholder. For 0x4000 the masked index is 0, so the record
// exists but does not count as a class.
bool classIdValidRecord(const ebs_ClassId* recordA) {
  return recordA != nullptr && (recordA->idE & 0xFFF) != 0;
}

// Lowest byte first: 20 00 00 00 gives 0x20. Each byte is widened before its shift so that the top
// one cannot run into a sign bit.
uint32 classIdFromBytes(const uint8* bytesA) {
  return static_cast<uint32>(bytesA[0]) | static_cast<uint32>(bytesA[1]) << 8 |
         static_cast<uint32>(bytesA[2]) << 16 |
         static_cast<uint32>(bytesA[3]) << 24;
}

}  // namespace

// Copies the registered record through the unchecked lookup, so idA must be one that ebs_isClassId
// accepts.
ebs_ClassId::ebs_ClassId(uint32 idA) : ebs_ClassId(ebs_classId(idA)) {}

ebs_ClassId::ebs_ClassId(const char* nameA) : ebs_ClassId(ebs_classId(nameA)) {}

bool ebs_ClassId::isDerivedFrom(const ebs_ClassId& classIdA) const {
  return isDerivedFrom(classIdA.idE);
}

// Starts at the record itself, so a class counts as derived from itself. Comparing ids, not
// addresses, lets copies of a record work as well.
bool ebs_ClassId::isDerivedFrom(uint32 idA) const {
  for (const ebs_ClassId* recordL = this; recordL != nullptr;
       recordL = recordL->baseE) {
    if (recordL->idE == idA) return true;
  }
  return false;
}

ebs_Object* ebs_ClassId::create() const {
  // Only init sets libE, so a record copied before its library was registered cannot create
  // objects even after the registration.
  if (libE == nullptr || libE->createFPtrE == nullptr) {
    throw ert_Error(
        "ebs_Object* ebs_ClassId::create() const: class '%s' is not registered",
        nameE != nullptr ? nameE : "");
  }
  return libE->createFPtrE(idE);
}

esm_OutStream& ebs_ClassId::write(esm_OutStream& outA) const {
  if (outA.ascii()) {
    outA.write(nameE);
    outA.write(" ");
  } else {
    // The leading 0 tells read that the io type and a packed id follow; lead bytes 1 to 3 announce
    // four 16-bit fields instead.
    outA.write(static_cast<uint8>(0));
    outA.write(static_cast<uint8>(outA.ioType()));
    outA.write(idE);
  }
  return outA;
}

esm_InStream& ebs_ClassId::read(esm_InStream& inA) {
  if (inA.ascii()) {
    char wordL[classIdMaxWord + 1];
    inA.skip(esm_whiteSpace, esm_commentStart);
    inA.readUntil(wordL, sizeof(wordL), classIdWordStop);
    *this = ebs_classId(wordL);
    return inA;
  }
  static const char* const invalidL =
      "esm_InStream& ebs_ClassId::read( esm_InStream& inA ): binary detection "
      "failed (invalid id value)";
  uint8 firstL = 0;
  inA.read(firstL);
  const ebs_ClassId* recordL = nullptr;
  if (firstL == 0) {
    uint8 ioTypeL = 0;
    uint32 idL = 0;
    // Read only to step over the byte; the value is not used.
    inA.read(ioTypeL);
    inA.read(idL);
    recordL = ebs_findClassId(idL);
    // Looser than ebs_isClassId: id 0 is refused, but a placeholder of another library, such as
    // 0x4000, passes.
    if (recordL == nullptr || recordL->idE == 0) throw ert_Error("%s", invalidL);
  } else if (firstL <= 3) {
    int16 branchL = 0, unusedL = 0, libL = 0, indexL = 0;
    inA.read(branchL);
    inA.read(unusedL);
    inA.read(libL);
    inA.read(indexL);
    // A negative field leaves recordL null and so ends in the same error as a position outside the
    // tables.
    if (branchL >= 0 && libL >= 0 && indexL >= 0) {
      recordL = classIdAt(static_cast<uint32>(branchL), static_cast<uint32>(libL),
                          static_cast<uint32>(indexL));
    }
    if (recordL == nullptr) throw ert_Error("%s", invalidL);
  } else {
    throw ert_Error(
        "esm_InStream& ebs_ClassId::read( esm_InStream& inA ): binary "
        "detection failed");
  }
  *this = *recordL;
  return inA;
}

// Starts from the placeholder, so each early return reports an unknown class. Binary bytes taken
// with _get are put back before returning. In text the word is only peeked, but blanks and
// comments before it are consumed.
esm_InStream& ebs_ClassId::detect(esm_InStream& inA) {
  *this = classIdNoClassRecord;
  if (inA.ascii()) {
    char wordL[classIdMaxWord + 1];
    inA.skip(esm_whiteSpace, esm_commentStart);
    inA.peekUntil(wordL, sizeof(wordL), classIdWordStop);
    uint32 idL = 0;
    if (ebs_isClassName(wordL, &idL)) *this = ebs_classId(idL);
    return inA;
  }
  if (inA.eof()) return inA;
  uint8 firstL = inA._get();
  uint32 idL = 0;
  if (firstL == 0) {
    if (inA.eof()) {
      inA._putBack(firstL);
      return inA;
    }
    uint8 ioTypeL = inA._get();
    uint8 bytesL[4];
    bool completeL = inA._peek(bytesL, 4) == 4;
    // Put back in the reverse order of reading, so that the 0 comes first again for a following
    // read.
    inA._putBack(ioTypeL);
    inA._putBack(firstL);
    if (!completeL) return inA;
    idL = classIdFromBytes(bytesL);
  } else {
    uint8 bytesL[8];
    bool completeL = inA._peek(bytesL, 8) == 8;
    inA._putBack(firstL);
    if (!completeL) return inA;
    auto valueL = [&](int k) {
      // Two bytes, low one first: 0F 00 gives 15, and FF FF gives -1 after the cast.
      return static_cast<int16>(bytesL[2 * k] | bytesL[2 * k + 1] << 8);
    };
    // Field 1 is the unused one that read steps over as well.
    int16 branchL = valueL(0), libL = valueL(2), indexL = valueL(3);
    // A value outside its field (negative, or a library past ten bits) names
    // no class, where it could be packed as it stands: its bits would spill
    // into the next field and detect could name a class the stream does not
    // hold, one that read then refuses.
    if (branchL < 0 || libL < 0 || indexL < 0 || branchL > 0x3FF ||
        libL > 0x3FF || indexL > 0xFFF) {
      return inA;
    }
    // Branch 1, library 1 and index 15 become 0x400000 | 0x1000 | 0xF = 0x40100F.
    idL = static_cast<uint32>(branchL) << 22 | static_cast<uint32>(libL) << 12 |
          static_cast<uint32>(indexL);
  }
  // ebs_classId indexes without checks, so the id has to be validated first.
  if (ebs_isClassId(idL)) *this = ebs_classId(idL);
  return inA;
}

ebs_ClassId& ebs_ClassId::init(const ebs_LibId* libIdPtrA) {
  if (libE != nullptr) {
    throw ert_Error(
        "ebs_ClassId& ebs_ClassId::init( const ebs_LibId* libIdPtrA ): "
        "attempt to initialize class '%s' twice",
        nameE);
  }
  // libE doubles as the mark of an initialized record, which the test above relies on.
  libE = libIdPtrA;
  uint32 baseIdL = 0;
  if (ebs_isClassName(baseNameE, &baseIdL)) {
    // Points into the registered table, not at a copy, so the record shares its base with the
    // other classes derived from it.
    baseE = &ebs_classId(baseIdL);
    return *this;
  }
  // "NoClass" behind any four-character prefix makes 11 characters and marks a root class. The
  // length is tested first so that baseNameE + 4 stays inside the string.
  if (baseNameE == nullptr || baseNameE[0] == 0 ||
      (std::strlen(baseNameE) == 11 &&
       std::strcmp(baseNameE + 4, "NoClass") == 0)) {
    baseE = nullptr;
    return *this;
  }
  throw ert_Error(
      "ebs_ClassId& ebs_ClassId::init( const ebs_LibId* libIdPtrA ): attempt "
      "to initialize class '%s': could not find base class '%s'",
      nameE, baseNameE);
}

// Copies pointers only: both objects then share one class table, whose records keep pointing at
// the library they were registered with.
ebs_LibId& ebs_LibId::operator=(const ebs_LibId& libIdA) {
  typeE = libIdA.typeE;
  nameE = libIdA.nameE;
  tagE = libIdA.tagE;
  sizeE = libIdA.sizeE;
  classIdArrE = libIdA.classIdArrE;
  createFPtrE = libIdA.createFPtrE;
  branchIdPtrE = libIdA.branchIdPtrE;
  return *this;
}

const ebs_ClassId* ebs_LibId::findClass(const char* nameA) const {
  if (classIdArrE == nullptr || nameA == nullptr) return nullptr;
  for (int32 i = 0; i < sizeE; ++i) {
    if (std::strcmp(classIdArrE[i].nameE, nameA) == 0) return &classIdArrE[i];
  }
  return nullptr;
}

const ebs_ClassId& ebs_LibId::libId(const char* nameA) const {
  const ebs_ClassId* recordL = findClass(nameA);
  if (recordL == nullptr) {
    throw ert_Error(
        "const ebs_ClassId& ebs_LibId::libId( const char* nameA ) const: could "
        "not find class '%s' in library '%s'",
        nameA, nameE);
  }
  return *recordL;
}

ebs_LibId& ebs_LibId::init(int32 sizeA, ebs_ClassId* classIdArrA,
                           ebs_CreateFPtr createFPtrA,
                           const ebs_BranchId* branchIdPtrA) {
  // branchIdPtrE is null until the first init, so it shows whether the slot is taken.
  if (branchIdPtrE != nullptr) {
    throw ert_Error(
        "ebs_LibId& ebs_LibId::init( int32 sizeA, const ebs_ClassId* "
        "classIdArrA, ebs_CreateFPtr createFPtrA, const ebs_BranchId* "
        "branchIdPtrA ): attempt to initialize library '%s' in branch '%s' "
        "twice",
        nameE, branchIdPtrE->nameE);
  }
  sizeE = sizeA;
  classIdArrE = classIdArrA;
  createFPtrE = createFPtrA;
  branchIdPtrE = branchIdPtrA;
  for (int32 i = 0; i < sizeA; ++i) {
    // Lookups use the low 12 bits of an id as the index, so they must equal the position: id
    // 0x1E002 at position 1 gives 2 and is refused.
    int32 maskedL = static_cast<int32>(classIdArrA[i].idE & 0xFFF);
    if (maskedL != i) {
      throw ert_Error(
          "ebs_LibId& ebs_LibId::init( int32 sizeA, const ebs_ClassId* "
          "classIdArrA, ebs_CreateFPtr createFPtrA, const ebs_BranchId* "
          "branchIdPtrA ): \ninitializing library '%s' in branch '%s':\nmasked "
          "class id number '%i' of class '%s' and class registration position "
          "'%i' does not match",
          nameE, branchIdPtrA->nameE, maskedL, classIdArrA[i].nameE, i);
    }
  }
  classIdRegisteredE[classIdRegisteredCountE++] = this;
  // Runs after the table is attached to the library, because a class may name a base in the same
  // table and init finds it by searching that table.
  for (int32 i = 0; i < sizeA; ++i) classIdArrA[i].init(this);
  return *this;
}

ebs_BranchId& ebs_BranchId::operator=(const ebs_BranchId& branchIdA) {
  numberE = branchIdA.numberE;
  nameE = branchIdA.nameE;
  tagE = branchIdA.tagE;
  sizeE = branchIdA.sizeE;
  libIdArrE = branchIdA.libIdArrE;
  return *this;
}

const ebs_LibId* ebs_BranchId::findLib(const char* tagA) const {
  // Both tag characters must be present. Anything after them is ignored, so callers can pass the
  // rest of a full class name.
  if (libIdArrE == nullptr || tagA == nullptr || tagA[0] == 0 || tagA[1] == 0) {
    return nullptr;
  }
  for (int32 i = 0; i < sizeE; ++i) {
    if (classIdSameTag(libIdArrE[i].tagE, tagA)) return &libIdArrE[i];
  }
  return nullptr;
}

const ebs_LibId& ebs_BranchId::libId(const char* tagA) const {
  const ebs_LibId* libL = findLib(tagA);
  if (libL == nullptr) {
    // tagA is often the tail of a class name. Two characters in a zeroed buffer of three keep the
    // message to the tag: "qq_Object" prints as 'qq'.
    char tagL[3] = {0, 0, 0};
    if (tagA != nullptr && tagA[0] != 0) {
      tagL[0] = tagA[0];
      tagL[1] = tagA[1];
    }
    throw ert_Error(
        "const ebs_LibId& ebs_BranchId::libId( const char* tagA ) const: could "
        "not find libary with tag '%s' in branch '%s'",
        tagL, nameE);
  }
  return *libL;
}

ebs_BranchId& ebs_BranchId::init(int32 sizeA, ebs_LibId* libIdArrA) {
  if (libIdArrE != nullptr) {
    throw ert_Error(
        "ebs_BranchId& ebs_BranchId::init( int32 sizeA, const ebs_LibId* "
        "libIdArrA ): attempt to register branch '%s' twice",
        nameE);
  }
  sizeE = sizeA;
  libIdArrE = libIdArrA;
  for (int32 i = 0; i < sizeA; ++i) {
    // The low ten bits are the slot number within the branch, so type 0x401 belongs at position 1.
    int32 maskedL = static_cast<int32>(libIdArrA[i].typeE & 0x3FF);
    if (maskedL != i) {
      throw ert_Error(
          "ebs_BranchId& ebs_BranchId::init( int32 sizeA, const ebs_LibId* "
          "libIdArrA ): initializing branch '%s':\nmasked library id number "
          "'%i' of library '%s' and library registration position '%i' does "
          "not match",
          nameE, maskedL, libIdArrA[i].nameE, i);
    }
  }
  return *this;
}

const ebs_BranchId& ebs_branch(ebs_BranchType branchA) {
  return ebs_branchIdArr[branchA];
}

const ebs_ClassId& ebs_classId(uint32 idA) {
  // 0x42C00F splits into branch 1, library 0x2C and index 0xF.
  return ebs_classId(idA >> 22, (idA >> 12) & 0x3FF, idA & 0xFFF);
}

const ebs_ClassId& ebs_classId(uint32 branchA, uint32 libA, uint32 indexA) {
  return ebs_branchIdArr[branchA].libIdArrE[libA].classIdArrE[indexA];
}

const ebs_ClassId& ebs_classIdOfBranch(const ebs_BranchId& branchA,
                                       const char* classNameA) {
  // Skipping the branch letter leaves the tag in front for the library search; the class search
  // then compares the whole name.
  return branchA.libId(classNameA + 1).libId(classNameA);
}

const ebs_ClassId& ebs_classId(const char* classNameA) {
  if (classNameA != nullptr && classNameA[0] != 0) {
    for (const ebs_BranchId& branchL : ebs_branchIdArr) {
      if (branchL.tagE != nullptr && branchL.tagE[0] == classNameA[0]) {
        return ebs_classIdOfBranch(branchL, classNameA);
      }
    }
  }
  throw ert_Error(
      "const ebs_ClassId& ebs_classId( const char* classNameA ): could not "
      "find branch of class name %s",
      classNameA != nullptr ? classNameA : "");
}

const ebs_ClassId* ebs_findClassId(uint32 idA) {
  return classIdAt(idA >> 22, (idA >> 12) & 0x3FF, idA & 0xFFF);
}

bool ebs_isClassId(uint32 idA) {
  return classIdValidRecord(ebs_findClassId(idA));
}

bool ebs_isClassName(const char* nameA, uint32* idA) {
  const ebs_ClassId* recordL = classIdFindByName(nameA);
  if (!classIdValidRecord(recordL)) return false;
  // Written only on success; after a false result the caller's value is unchanged.
  if (idA != nullptr) *idA = recordL->idE;
  return true;
}

int32 ebs_registeredLibCount() { return classIdRegisteredCountE; }

const ebs_LibId& ebs_registeredLib(int32 indexA) {
  // Unchecked: indexA must be from 0 up to ebs_registeredLibCount() - 1.
  return *classIdRegisteredE[indexA];
}

const ebs_ClassId& ebs_noClassId() { return classIdNoClassRecord; }

void ebs_branchRegistryInit() {
  static bool checkedL = false;
  if (checkedL) return;
  checkedL = true;
  for (int32 i = 0; i < ebs_branchCount; ++i) {
    // Branches are found by using the number as an array index, so a record out of place would
    // answer for another branch.
    if (ebs_branchIdArr[i].numberE != static_cast<ebs_BranchType>(i)) {
      throw ert_Error(
          "ebs_branchRegistryInit(): branch id number '%i' and branch "
          "registration position '%i' does not match",
          static_cast<int32>(ebs_branchIdArr[i].numberE), i);
    }
  }
}

void ebs_registerBranch(ebs_BranchType branchTypeA, ebs_LibId* libIdArrA,
                        uint32 sizeA) {
  ebs_branchRegistryInit();
  // The type is unsigned, so the upper bound is the only test needed before indexing.
  if (branchTypeA >= static_cast<ebs_BranchType>(ebs_branchCount)) {
    throw ert_Error(
        "void ebs_registerBranch( ebs_BranchType branchTypeA, const ebs_LibId* "
        "libIdArrA, uint32 sizeA ): branch type number '%i' is out of range "
        "[0, %i]",
        static_cast<int32>(branchTypeA), ebs_branchCount - 1);
  }
  ebs_branchIdArr[branchTypeA].init(static_cast<int32>(sizeA), libIdArrA);
}

namespace {

// Registers a library into |branchA|, whose slot table is registered on the
// first call (|branchDoneA|). The two branches differ in the out-of-range
// text only; |formatA| gets the slot and the last slot number.
void classIdRegisterLib(ebs_BranchType branchA, ebs_LibId* slotArrA,
                        int32 slotCountA, bool& branchDoneA,
                        const char* formatA, ebs_LibType libTypeA,
                        ebs_ClassId* classIdArrA, int32 sizeA,
                        ebs_CreateFPtr createFPtrA) {
  if (!branchDoneA) {
    branchDoneA = true;
    ebs_registerBranch(branchA, slotArrA, static_cast<uint32>(slotCountA));
  }
  // Drops the branch bits: 0x42D gives slot 45, one past the end of a branch with 45 slots.
  uint32 slotL = libTypeA & 0x3FF;
  if (slotL >= static_cast<uint32>(slotCountA)) {
    throw ert_Error(formatA, slotL, static_cast<uint32>(slotCountA - 1));
  }
  slotArrA[slotL].init(sizeA, classIdArrA, createFPtrA,
                       &ebs_branchIdArr[branchA]);
}

}  // namespace

void ebs_registerLib(ebs_LibType libTypeA, ebs_ClassId* classIdArrA,
                     int32 sizeA, ebs_CreateFPtr createFPtrA) {
  static bool branchDoneL = false;
  // Slot numbers are below 1024, so "%i" prints them as "%u" would.
  classIdRegisterLib(
      0, ebs_branch0LibIdArr, ebs_branch0SlotCount, branchDoneL,
      "void ebs_registerLib( ebs_LibType libTypeA, ebs_ClassId* classIdArrA, "
      "int32 sizeA, ebs_CreateFPtr createFPtrA ): lib index number '%u' is out "
      "of range [0, %u]",
      libTypeA, classIdArrA, sizeA, createFPtrA);
}

void vbs_registerLib(ebs_LibType libTypeA, ebs_ClassId* classIdArrA,
                     int32 sizeA, ebs_CreateFPtr createFPtrA) {
  // Separate from the flag in ebs_registerLib, because each branch attaches its own slot table
  // once.
  static bool branchDoneL = false;
  classIdRegisterLib(
      1, ebs_branch1LibIdArr, ebs_branch1SlotCount, branchDoneL,
      "void vbs_registerLib( ebs_LibType libTypeA, ebs_ClassId* classIdArrA, "
      "int32 sizeA, ebs_CreateFPtr createFPtrA ): lib index number '%u' is out "
      "of range [0, %u]",
      libTypeA, classIdArrA, sizeA, createFPtrA);
}
