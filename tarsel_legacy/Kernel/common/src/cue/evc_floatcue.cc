/*
 * Scores two float vectors by their dot product and maps it through a sigmoid. sim and vec both
 * call comparable() first, so a cue of another class or format id throws before any element is
 * read. read fills a temporary cue, so fields that an older form lacks get the defaults, and a
 * throw among the fields leaves this cue's values as they were.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 floatCueVersion = 102;

}  // namespace

const ebs_ClassId& evc_FloatCue::staticClassId() { return evc_classIdArr[0x0F]; }

ebs_Object& evc_FloatCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_FloatCue>(
      objectA, "ebs_Object& evc_FloatCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& evc_FloatCue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_FloatCue& evc_FloatCue::operator=(const evc_FloatCue& cueA) {
  if (&cueA == this) return *this;
  vecE = cueA.vecE;
  formatIdE = cueA.formatIdE;
  fermiCenterE = cueA.fermiCenterE;
  fermiFactorE = cueA.fermiFactorE;
  return *this;
}

esm_OutStream& evc_FloatCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, floatCueVersion);
  evc_writeField(outA, "vec = ", vecE);
  evc_writeField(outA, "format id = ", formatIdE);
  evc_writeField(outA, "fermi center = ", fermiCenterE);
  evc_writeField(outA, "fermi factor = ", fermiFactorE);
  return outA;
}

esm_InStream& evc_FloatCue::read(esm_InStream& inA) {
  const int32 versionL = evc_readHeader(inA, *this, floatCueVersion);
  evc_FloatCue readL;
  evc_readField(inA, "vec = ", readL.vecE);
  // A 1.00 form holds only the vector and ends up with format id 0, center 0 and factor 20; 1.01
  // adds the id.
  if (versionL >= 101) evc_readField(inA, "format id = ", readL.formatIdE);
  if (versionL >= 102) {
    evc_readField(inA, "fermi center = ", readL.fermiCenterE);
    evc_readField(inA, "fermi factor = ", readL.fermiFactorE);
  }
  operator=(readL);
  return inA;
}

const evc_FloatCue& evc_FloatCue::comparable(const evc_Cue& cueA, const char* signatureA) const {
  const evc_FloatCue* otherL =
      cueA.isA(staticClassId()) ? dynamic_cast<const evc_FloatCue*>(&cueA) : nullptr;
  if (otherL == nullptr) {
    throw ert_Error("%s:\ncannot compare with %s", signatureA, cueA.classId().nameE);
  }
  if (otherL->formatIdE != formatIdE) {
    throw ert_Error("%s:\nCues have incompatible formats", signatureA);
  }
  return *otherL;
}

float evc_FloatCue::sim(const evc_Cue& cueA) const {
  const evc_FloatCue& otherL =
      comparable(cueA, "float evc_FloatCue::sim( const evc_Cue& cueA ) const");
  // Averaging treats both cues alike: centers 0 and 0.5 with factors 20 and 10 give 0.25 and 15 in
  // either order.
  const float centerL = 0.5f * (fermiCenterE + otherL.fermiCenterE);
  const float factorL = 0.5f * (fermiFactorE + otherL.fermiFactorE);
  const int32 nL = std::min(vecE.sizeE, otherL.vecE.sizeE);
  double dotL = 0.0;
  for (int32 i = 0; i < nL; ++i) {
    dotL += static_cast<double>(vecE.dataE[i]) * otherL.vecE.dataE[i];
  }
  if (vecE.sizeE != otherL.vecE.sizeE) {
    // Only the first nL elements of the longer vector take part, so the dot product is divided by
    // their norm: (3, 4, 12) with (0.6, 0.8) gives 5 / 5 = 1. With equal lengths nothing is
    // divided and the vectors' scale counts.
    const ets_FloatVec& longerL = vecE.sizeE > otherL.vecE.sizeE ? vecE : otherL.vecE;
    double sqL = 0.0;
    for (int32 i = 0; i < nL; ++i) sqL += static_cast<double>(longerL.dataE[i]) * longerL.dataE[i];
    // The negated test also catches a NaN sum. An empty shorter vector ends here too, whereas two
    // empty vectors have equal lengths and go on to the sigmoid.
    if (!(sqL > 0.0)) return 0.0f;
    dotL /= std::sqrt(sqL);
  }
  return evc_sigmoid(factorL * (static_cast<float>(dotL) - centerL));
}

void evc_FloatCue::vec(const evc_Cue& cueA, ets_FloatVec& vecA) const {
  const evc_FloatCue& otherL =
      comparable(cueA, "void evc_FloatCue::vec( const evc_Cue& cueA, ets_FloatVec& vecA ) const");
  const int32 nL = std::min(vecE.sizeE, otherL.vecE.sizeE);
  // The products are not normalized, so for unequal lengths their sum differs from the value sim
  // uses by the norm of the longer part.
  vecA.size(nL);
  for (int32 i = 0; i < nL; ++i) vecA.dataE[i] = vecE.dataE[i] * otherL.vecE.dataE[i];
}
