/*
 * Holds the cues of a model as a list of general objects and makes sure they really are
 * vfv_CueInfo records. Both ways of taking over a whole list, assignment and read, check the
 * elements before the own list changes, so a refused list leaves the old one in place. The access
 * by index relies on that check and adds only a range test. Code that fills listE directly has to
 * keep to vfv_CueInfo elements itself.
 */
#include "tarsel_legacy/modules/facevector/vfv_cueinfolist.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The elements are otherwise taken as cue records unchecked; another object
// would be read as one.
void cueListCheck(const ebs_ObjectList& listA, const char* signatureA) {
  for (int32 i = 0; i < listA.size(); ++i) {
    const ebs_Object* objectL = listA[i];
    if (objectL == nullptr || dynamic_cast<const vfv_CueInfo*>(objectL) == nullptr) {
      throw ert_Error("%s:\nelement %i of list is no vfv_CueInfo", signatureA, i);
    }
  }
}

}  // namespace

const ebs_ClassId& vfv_CueInfoList::staticClassId() { return vfv_classIdArr[0x03]; }

ebs_Object& vfv_CueInfoList::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_CueInfoList>(
      objectA, "ebs_Object& vfv_CueInfoList::operator=( const ebs_Object& objectA ) : "));
}

vfv_CueInfoList& vfv_CueInfoList::operator=(const vfv_CueInfoList& listA) {
  if (&listA == this) return *this;
  // Checked before the copy, so that an error leaves this list unchanged.
  cueListCheck(listA.listE,
               "vfv_CueInfoList& vfv_CueInfoList::operator=( const vfv_CueInfoList& listA )");
  listE = listA.listE;
  return *this;
}

esm_OutStream& vfv_CueInfoList::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "list = ", listE);
  return outA;
}

esm_InStream& vfv_CueInfoList::read(esm_InStream& inA) {
  // Starts from an empty list rather than a copy of this one, and is taken over only once it is
  // complete and checked.
  vfv_CueInfoList readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "list =", readL.listE);
  cueListCheck(readL.listE, "esm_InStream& vfv_CueInfoList::read( esm_InStream& inA )");
  listE.assign(readL.listE, 1);
  return inA;
}

// Goes through getCueInfo, so a bad index throws the same range error.
vfv_CueInfo vfv_CueInfoList::cueInfo(int32 indexA) const {
  vfv_CueInfo infoL;
  getCueInfo(indexA, infoL);
  return infoL;
}

// The index is checked against the list (left to the list's rules).
void vfv_CueInfoList::getCueInfo(int32 indexA, vfv_CueInfo& infoA) const {
  if (indexA < 0 || indexA >= listE.size()) {
    throw ert_RangeError("%s: index %i outside [0, %i)",
                         "void vfv_CueInfoList::getCueInfo( int32 indexA, vfv_CueInfo& infoA ) const",
                         indexA, listE.size());
  }
  // The element is known only as a general object here, so the assignment goes through the
  // overload that checks the class before it copies the fields.
  infoA = *listE[indexA];
}

int32 vfv_CueInfoList::cueDimension(int32 indexA) const {
  if (indexA < 0 || indexA >= listE.size()) {
    throw ert_RangeError("%s: index %i outside [0, %i)",
                         "int32 vfv_CueInfoList::cueDimension( int32 indexA ) const", indexA,
                         listE.size());
  }
  // The cast is unchecked and relies on cueListCheck having seen the element. Counts out of range
  // still throw in vfv_cueDimension.
  return vfv_cueDimension(static_cast<const vfv_CueInfo&>(*listE[indexA]));
}
