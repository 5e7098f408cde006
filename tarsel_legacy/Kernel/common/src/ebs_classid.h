// Class ids of the face-analysis library: the class record, the library
// and branch records of the three-level registry, and the registry's
// lookups. A class id is branch << 22 | library << 12 | class index; the
// records are static tables that registration only links together.
#ifndef TARSEL_COMMON_EBS_CLASSID_H_
#define TARSEL_COMMON_EBS_CLASSID_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class ebs_Object;
class ebs_LibId;
class ebs_BranchId;

// Branch number << 10 | library number.
using ebs_LibType = uint32;
using ebs_BranchType = uint32;
using ebs_CreateFPtr = ebs_Object* (*)(uint32 classIdA);

inline constexpr int32 ebs_branchCount = 15;

class ebs_ClassId {
 public:
  constexpr ebs_ClassId() = default;
  // A table record: base and library stay null until registration.
  constexpr ebs_ClassId(uint32 idA, const char* nameA, const char* baseNameA)
      : idE(idA), nameE(nameA), baseNameE(baseNameA) {}
  // Copies of the registered record (ebs_classId).
  explicit ebs_ClassId(uint32 idA);
  explicit ebs_ClassId(const char* nameA);
  ebs_ClassId(const ebs_ClassId&) = default;
  ebs_ClassId& operator=(const ebs_ClassId&) = default;

  uint32 id() const { return idE; }
  const char* name() const { return nameE; }
  const char* baseName() const { return baseNameE; }
  const ebs_ClassId* base() const { return baseE; }
  const ebs_LibId* lib() const { return libE; }

  // True when this record or one of its bases has the id.
  bool isDerivedFrom(const ebs_ClassId& classIdA) const;
  bool isDerivedFrom(uint32 idA) const;
  // A new object (count 1) from the library's factory; null when memory
  // cannot be obtained.
  ebs_Object* create() const;

  // Text: the name and a blank. Binary: 0, the io type, the id as uint32.
  esm_OutStream& write(esm_OutStream& outA) const;
  // Reads a class id in either form and copies the registered record.
  esm_InStream& read(esm_InStream& inA);
  // The stored class id without consuming it; the "ebs_NoClass" record for
  // anything unknown. Never throws for the content.
  esm_InStream& detect(esm_InStream& inA);

  // Binds the record to its library and resolves its base by name.
  ebs_ClassId& init(const ebs_LibId* libIdPtrA);

  uint32 idE = 0;
  const char* nameE = nullptr;
  const char* baseNameE = nullptr;
  const ebs_ClassId* baseE = nullptr;
  const ebs_LibId* libE = nullptr;
};

class ebs_LibId {
 public:
  constexpr ebs_LibId() = default;
  constexpr ebs_LibId(ebs_LibType typeA, const char* nameA, const char* tagA)
      : typeE(typeA), nameE(nameA), tagE(tagA) {}
  ebs_LibId(const ebs_LibId&) = default;
  virtual ~ebs_LibId() = default;
  virtual ebs_LibId& operator=(const ebs_LibId& libIdA);

  // The first record of the table with exactly this name; throws when
  // there is none.
  const ebs_ClassId& libId(const char* nameA) const;
  // The same search; null when there is none.
  const ebs_ClassId* findClass(const char* nameA) const;
  ebs_LibId& init(int32 sizeA, ebs_ClassId* classIdArrA,
                  ebs_CreateFPtr createFPtrA, const ebs_BranchId* branchIdPtrA);

  ebs_LibType typeE = 0;
  const char* nameE = nullptr;
  const char* tagE = nullptr;
  int32 sizeE = 0;
  ebs_ClassId* classIdArrE = nullptr;
  ebs_CreateFPtr createFPtrE = nullptr;
  const ebs_BranchId* branchIdPtrE = nullptr;
};

class ebs_BranchId {
 public:
  constexpr ebs_BranchId() = default;
  constexpr ebs_BranchId(ebs_BranchType numberA, const char* nameA,
                         const char* tagA)
      : numberE(numberA), nameE(nameA), tagE(tagA) {}
  ebs_BranchId(const ebs_BranchId&) = default;
  virtual ~ebs_BranchId() = default;
  virtual ebs_BranchId& operator=(const ebs_BranchId& branchIdA);

  // The first slot whose tag has the two characters of |tagA|; throws when
  // there is none.
  const ebs_LibId& libId(const char* tagA) const;
  const ebs_LibId* findLib(const char* tagA) const;
  ebs_BranchId& init(int32 sizeA, ebs_LibId* libIdArrA);

  ebs_BranchType numberE = 0;
  const char* nameE = nullptr;
  const char* tagE = nullptr;
  int32 sizeE = 0;
  ebs_LibId* libIdArrE = nullptr;
};

// The branch record (numbers below 15, unchecked).
const ebs_BranchId& ebs_branch(ebs_BranchType branchA);
// The record of an id that ebs_isClassId accepts (unchecked).
const ebs_ClassId& ebs_classId(uint32 idA);
const ebs_ClassId& ebs_classId(uint32 branchA, uint32 libA, uint32 indexA);
// The record by name; throws the branch, library or class error.
const ebs_ClassId& ebs_classId(const char* classNameA);
const ebs_ClassId& ebs_classIdOfBranch(const ebs_BranchId& branchA,
                                       const char* classNameA);
// The record at the id's position when the tables hold one, else null.
// Index-0 records are found too.
const ebs_ClassId* ebs_findClassId(uint32 idA);
bool ebs_isClassId(uint32 idA);
bool ebs_isClassName(const char* nameA, uint32* idA = nullptr);
// The libraries registered so far, in the order of their registration.
int32 ebs_registeredLibCount();
const ebs_LibId& ebs_registeredLib(int32 indexA);
// The placeholder record that detect() gives for unknown content.
const ebs_ClassId& ebs_noClassId();

void ebs_branchRegistryInit();
void ebs_registerBranch(ebs_BranchType branchTypeA, ebs_LibId* libIdArrA,
                        uint32 sizeA);
void ebs_registerLib(ebs_LibType libTypeA, ebs_ClassId* classIdArrA,
                     int32 sizeA, ebs_CreateFPtr createFPtrA);
void vbs_registerLib(ebs_LibType libTypeA, ebs_ClassId* classIdArrA,
                     int32 sizeA, ebs_CreateFPtr createFPtrA);

#endif  // TARSEL_COMMON_EBS_CLASSID_H_
