/*
 * Stores, converts, compares and streams a jet of magnitudes. Assignments from the base types meet
 * in the ebs_Object overload, which copies magnitude jets and reduces magnitude/phase jets to
 * magnitudes. They all go through size(), which points the data at the jet's own storage, so
 * assigning to a jet that was a view ends the view and leaves the viewed data alone. Comparison is
 * a plain dot product, so callers normalise first if they want values independent of length.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abscue.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_jetform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"

const ebs_ClassId& egc_AbsCue::staticClassId() { return egc_classIdArr[0x06]; }

ebs_Object& egc_AbsCue::operator=(const ebs_Object& objectA) {
  // The class record and the C++ type must both fit; if either doesn't, control falls through to
  // the next case and finally to the conversion error.
  if (objectA.isA(staticClassId())) {
    if (const auto* cueL = dynamic_cast<const egc_AbsCue*>(&objectA)) return operator=(*cueL);
  }
  if (objectA.isA(egc_APhCue::staticClassId())) {
    if (const auto* cueL = dynamic_cast<const egc_APhCue*>(&objectA)) {
      gaborParamE = cueL->gaborParamE;
      size(cueL->sizeE);
      for (int32 i = 0; i < sizeE; ++i) dataE[i] = cueL->dataE[i].absE;
      return *this;
    }
  }
  ebs_throwConversionError("ebs_Object& egc_AbsCue::operator=( const ebs_Object& objectA ) : ",
                           objectA, staticClassId());
}

evc_Cue& egc_AbsCue::operator=(const evc_Cue& cueA) {
  // The cast selects the ebs_Object overload; without it this function would call itself without
  // end.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_AbsCue& egc_AbsCue::operator=(const egc_AbsCue& cueA) {
  // Without this, size() would repoint dataE before the copy, and a jet viewing foreign data would
  // lose its values.
  if (&cueA == this) return *this;
  gaborParamE = cueA.gaborParamE;
  size(cueA.sizeE);
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = cueA.dataE[i];
  return *this;
}

void egc_AbsCue::size(int32 sizeA) {
  valueArrE.size(sizeA);
  // Taken after the resize, since that may move the storage.
  dataE = valueArrE.dataE;
  sizeE = sizeA;
}

void egc_AbsCue::normalize() {
  float sumL = 0.0f;
  for (int32 i = 0; i < sizeE; ++i) sumL += dataE[i] * dataE[i];
  const float normL = std::sqrt(sumL);
  // Written as a negation so that NaN is caught as well as 0. Otherwise (3, 4) has length 5 and
  // becomes (0.6, 0.8).
  if (!(normL > 0.0f)) return;
  const float factorL = 1.0f / normL;
  for (int32 i = 0; i < sizeE; ++i) dataE[i] *= factorL;
}

float egc_AbsCue::sim(const evc_Cue& cueA) const {
  const uint32 idL = cueA.classId().id();
  // Compares exact class IDs, unlike assignment, which goes by isA: a jet of a derived class can
  // be assigned but is refused here.
  if (idL == staticClassId().id()) {
    const auto& otherL = dynamic_cast<const egc_AbsCue&>(cueA);
    egc_checkJetSizes(sizeE, otherL.sizeE, "float egc_AbsCue::sim( const evc_Cue& cueA ) const");
    return ets_dotProduct(dataE, otherL.dataE, sizeE);
  }
  if (idL == egc_APhCue::staticClassId().id()) return sim(dynamic_cast<const egc_APhCue&>(cueA));
  throw ert_Error("float egc_AbsCue::sim( const evc_Cue& cueA ) const: cannot compare %s to %s",
                  "egc_AbsCue", classId().nameE);
}

float egc_AbsCue::sim(const egc_APhCue& cueA) const {
  if (cueA.sizeE != sizeE) {
    throw ert_Error("float egc_AbsCue::sim( const evc_APhCue& cueA ) const: *this (%i) and cueA "
                    "(%i) differ in size",
                    sizeE, cueA.sizeE);
  }
  float sumL = 0.0f;
  // The partner's phases play no part.
  for (int32 i = 0; i < sizeE; ++i) sumL += dataE[i] * cueA.dataE[i].absE;
  return sumL;
}

esm_OutStream& egc_AbsCue::write(esm_OutStream& outA) const {
  egc_writeJetHead(outA, *this, gaborParamE, sizeE);
  if (outA.ascii()) {
    for (int32 i = 0; i < sizeE; ++i) {
      outA.write(dataE[i]);
      outA.write(" ");
    }
    outA.write("\n");
  } else {
    // Binary values follow each other without separators; the blanks and the line end belong to
    // the text form.
    for (int32 i = 0; i < sizeE; ++i) outA.write(dataE[i]);
  }
  return outA;
}

esm_InStream& egc_AbsCue::read(esm_InStream& inA) {
  // Reading goes into a temporary, so an exception part way through leaves this jet unchanged.
  egc_AbsCue readL;
  const int32 sizeL = egc_readJetHead(inA, *this, readL.gaborParamE,
                                      "esm_InStream& egc_AbsCue::read( esm_InStream& )");
  readL.size(sizeL);
  for (int32 i = 0; i < sizeL; ++i) inA.read(readL.dataE[i]);
  operator=(readL);
  return inA;
}

ebs_ObjectPtr egc_AbsCue::createTrafo(int32 precisionA) const {
  return egc_createTrafo(egc_AbsCue::staticClassId(), gaborParamE, precisionA);
}
