/*
 * Answers cue queries by halving the index for the base model and mirroring the result when the
 * index is odd. Without a base, the totals (size and dimension) are 0, while queries for a single
 * cue throw. Assignment and reading check the class of the base before they change the model, so a
 * refused base leaves the old one in place.
 */
#include "tarsel_legacy/modules/facevector/vfv_symcuemodel.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

void symBaseCheck(const ebs_ObjectRef& baseA, const char* signatureA) {
  // An empty reference passes, since a model without a base is valid; only a held object of
  // another class is refused.
  if (!baseA.empty() && dynamic_cast<const vfv_CueModel*>(baseA.ptrE.get()) == nullptr) {
    throw ert_Error("%s:\nbase model is no vfv_CueModel", signatureA);
  }
}

// The signature is that of the calling method, so the error names the query that needed the base.
const vfv_CueModel& symBase(const vfv_SymCueModel& modelA, const char* signatureA) {
  const vfv_CueModel* baseL = modelA.base();
  if (baseL == nullptr) throw ert_Error("%s:\nbase model missing", signatureA);
  return *baseL;
}

}  // namespace

const ebs_ClassId& vfv_SymCueModel::staticClassId() { return vfv_classIdArr[0x05]; }

ebs_Object& vfv_SymCueModel::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_SymCueModel>(
      objectA, "ebs_Object& vfv_SymCueModel::operator=( const ebs_Object& objectA ) : "));
}

vfv_SymCueModel& vfv_SymCueModel::operator=(const vfv_SymCueModel& modelA) {
  if (&modelA == this) return *this;
  symBaseCheck(modelA.baseModelE,
               "vfv_SymCueModel& vfv_SymCueModel::operator=( const vfv_SymCueModel& modelA )");
  baseModelE = modelA.baseModelE;
  return *this;
}

esm_OutStream& vfv_SymCueModel::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "base model = ", baseModelE);
  return outA;
}

esm_InStream& vfv_SymCueModel::read(esm_InStream& inA) {
  vfv_SymCueModel readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "base model =", readL.baseModelE);
  symBaseCheck(readL.baseModelE, "esm_InStream& vfv_SymCueModel::read( esm_InStream& inA )");
  // Takes over the pointer instead of assigning the reference, which would clone; readL is a local
  // about to go, so the object just read needs no second copy.
  baseModelE.ptrE = readL.baseModelE.ptrE;
  return inA;
}

int32 vfv_SymCueModel::size() const {
  const vfv_CueModel* baseL = base();
  return baseL != nullptr ? 2 * baseL->size() : 0;
}

vfv_CueInfo vfv_SymCueModel::cueInfo(int32 indexA) const {
  vfv_CueInfo infoL;
  getCueInfo(indexA, infoL);
  return infoL;
}

void vfv_SymCueModel::getCueInfo(int32 indexA, vfv_CueInfo& infoA) const {
  // Cues 6 and 7 both come from base cue 3; only 7 is mirrored afterwards.
  symBase(*this, "void vfv_SymCueModel::getCueInfo( int32 indexA, vfv_CueInfo& infoA ) const")
      .getCueInfo(indexA >> 1, infoA);
  if ((indexA & 1) != 0) infoA.mirror();
}

int32 vfv_SymCueModel::dimension() const {
  const vfv_CueModel* baseL = base();
  return baseL != nullptr ? 2 * baseL->dimension() : 0;
}

int32 vfv_SymCueModel::cueDimension(int32 indexA) const {
  // Mirroring leaves the dimension of a cue unchanged, so both cues of a pair ask the same base
  // cue; dimension() doubles the base's total for the same reason.
  return symBase(*this, "int32 vfv_SymCueModel::cueDimension( int32 indexA ) const")
      .cueDimension(indexA >> 1);
}
