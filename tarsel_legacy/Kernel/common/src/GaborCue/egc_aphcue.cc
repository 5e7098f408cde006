/*
 * Implements the jet's assignment, comparison and storage. Assignments from base classes funnel
 * into the typed one after a class check, and comparisons check sizes before they run raw loops
 * over dataE. The plain similarity multiplies magnitudes only, while the displacement methods hand
 * magnitudes, phases and this jet's wave vectors to egc_dispSim or egc_dispSimNormed. dataE and
 * sizeE mirror valueArrE, so a jet that owns its values must be resized through size().
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_jetform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"

const ebs_ClassId& egc_APhCue::staticClassId() { return egc_classIdArr[0x07]; }

ebs_Object& egc_APhCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhCue>(
      objectA, "ebs_Object& egc_APhCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& egc_APhCue::operator=(const evc_Cue& cueA) {
  // Without the cast this overload would call itself without end; the ebs_Object overload does the
  // class check.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_APhCue& egc_APhCue::operator=(const egc_APhCue& cueA) {
  if (&cueA == this) return *this;
  gaborParamE = cueA.gaborParamE;
  // Sizing comes before the copy because it also repoints dataE at the resized storage.
  size(cueA.sizeE);
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = cueA.dataE[i];
  return *this;
}

// Resizing may move the storage, so dataE is fetched again. A view, such as the one
// egc_APhHomCueArr::attach sets up, has dataE pointing outside valueArrE, which is why the other
// methods read through dataE and sizeE.
void egc_APhCue::size(int32 sizeA) {
  valueArrE.size(sizeA);
  dataE = valueArrE.dataE;
  sizeE = sizeA;
}

void egc_APhCue::normalize() {
  float sumL = 0.0f;
  for (int32 i = 0; i < sizeE; ++i) sumL += dataE[i].absE * dataE[i].absE;
  const float normL = std::sqrt(sumL);
  // A jet without energy stays as it is, and the negated test also stops on NaN. Otherwise
  // magnitudes 3 and 4 have norm 5 and become 0.6 and 0.8.
  if (!(normL > 0.0f)) return;
  const float factorL = 1.0f / normL;
  for (int32 i = 0; i < sizeE; ++i) dataE[i].absE *= factorL;
}

float egc_APhCue::sim(const evc_Cue& cueA) const {
  const uint32 idL = cueA.classId().id();
  if (idL == egc_AbsCue::staticClassId().id()) {
    return dynamic_cast<const egc_AbsCue&>(cueA).sim(*this);
  }
  if (idL == staticClassId().id()) return simAbs(dynamic_cast<const egc_APhCue&>(cueA));
  throw ert_Error("float egc_APhCue::sim( const evc_Cue& cueA ) const: cannot compare %s to %s",
                  "egc_APhCue", classId().nameE);
}

// Nothing is normalised here, so identical jets give 1 only after normalize(): magnitudes 0.6 and
// 0.8 give 1, but 3 and 4 give 25.
float egc_APhCue::simAbs(const egc_APhCue& cueA) const {
  egc_checkJetSizes(sizeE, cueA.sizeE,
                    "float egc_APhCue::simAbs( const egc_APhCue& cueA ) const");
  float sumL = 0.0f;
  for (int32 i = 0; i < sizeE; ++i) sumL += dataE[i].absE * cueA.dataE[i].absE;
  return sumL;
}

void egc_APhCue::checkRange(const egc_APhCue& cueA, int32 startA, int32 countA,
                            const char* signatureA) const {
  // The sum is taken in 64 bits because a large start plus count could overflow int32 and slip
  // past the checks. Once it passes, the loops can add the two in int32.
  const int64 endL = static_cast<int64>(startA) + countA;
  if (startA < 0 || countA < 0 || endL > sizeE || endL > cueA.sizeE ||
      endL > gaborParamE.kArrE.sizeE || endL > gaborParamE.kAbsArrE.sizeE) {
    throw ert_RangeError("%s: range %i + %i outside the jets (%i, %i)", signatureA, startA,
                         countA, sizeE, cueA.sizeE);
  }
}

float egc_APhCue::simAbsNormed(const egc_APhCue& cueA, int32 startA, int32 countA) const {
  checkRange(cueA, startA, countA,
             "float egc_APhCue::simAbsNormed( const egc_APhCue& cueA, int32 startA, int32 "
             "countA ) const");
  float dotL = 0.0f;
  float m1L = 0.0f;
  float m2L = 0.0f;
  for (int32 i = startA; i < startA + countA; ++i) {
    dotL += dataE[i].absE * cueA.dataE[i].absE;
    m1L += dataE[i].absE * dataE[i].absE;
    m2L += cueA.dataE[i].absE * cueA.dataE[i].absE;
  }
  // Scaling a jet cancels out: (3, 4) against (6, 8) gives 50 / sqrt(25 · 100) = 1.
  const float rootL = std::sqrt(m1L * m2L);
  return rootL > 0.0f ? dotL / rootL : 0.0f;
}

float egc_APhCue::disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  const char* signatureL =
      "float egc_APhCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const";
  const auto* otherL =
      cueA.isA(staticClassId()) ? dynamic_cast<const egc_APhCue*>(&cueA) : nullptr;
  if (otherL == nullptr) {
    throw ert_Error("%s: cannot compare %s to %s", signatureL, "egc_APhCue", cueA.classId().nameE);
  }
  egc_checkJetSizes(sizeE, otherL->sizeE, signatureL);
  // One wave vector is read per coefficient, so a jet sized without a matching bank is refused.
  // Only this jet's bank is used; the partner's is neither read nor compared.
  if (gaborParamE.kArrE.sizeE < sizeE || gaborParamE.kAbsArrE.sizeE < sizeE) {
    throw ert_Error("%s: the bank holds %i wave vectors for %i coefficients", signatureL,
                    gaborParamE.kArrE.sizeE, sizeE);
  }
  return egc_dispSim(dataE, otherL->dataE, gaborParamE.kArrE.dataE, gaborParamE.kAbsArrE.dataE,
                     sizeE, vecA);
}

float egc_APhCue::dispNormed(const egc_APhCue& cueA, int32 startA, int32 countA,
                             ets_Float2DVec& vecA) const {
  checkRange(cueA, startA, countA,
             "float egc_APhCue::dispNormed( const egc_APhCue& cueA, int32 startA, int32 countA, "
             "ets_Float2DVec& vecA ) const");
  return egc_dispSimNormed(dataE, cueA.dataE, gaborParamE.kArrE.dataE,
                           gaborParamE.kAbsArrE.dataE, startA, countA, vecA);
}

esm_OutStream& egc_APhCue::write(esm_OutStream& outA) const {
  egc_writeJetHead(outA, *this, gaborParamE, sizeE);
  for (int32 i = 0; i < sizeE; ++i) ebs_writeAbsPhase(dataE[i], outA);  // ends with a blank
  if (outA.ascii()) outA.write("\n");
  return outA;
}

esm_InStream& egc_APhCue::read(esm_InStream& inA) {
  // Coefficients are collected in a local jet and assigned once all are read, so an exception in
  // the loop leaves this jet's values as they were.
  egc_APhCue readL;
  const int32 sizeL = egc_readJetHead(inA, *this, readL.gaborParamE,
                                      "esm_InStream& egc_APhCue::read( esm_InStream& )");
  readL.size(sizeL);
  for (int32 i = 0; i < sizeL; ++i) ebs_readAbsPhase(readL.dataE[i], inA);
  operator=(readL);
  return inA;
}

ebs_ObjectPtr egc_APhCue::createTrafo(int32 precisionA) const {
  return egc_createTrafo(egc_APhCue::staticClassId(), gaborParamE, precisionA);
}
