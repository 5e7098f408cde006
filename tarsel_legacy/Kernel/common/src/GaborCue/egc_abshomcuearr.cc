/*
 * Holds many magnitude jets of one Gabor bank as a single flat block of values. Creating, freeing,
 * element access and streaming are handed to shared egc_ helpers, which receive the array itself
 * and, where they are given one, the signature text of the calling method. Assignments from the
 * base types meet in the ebs_Object overload; it recreates the array with the source's count and
 * bank and then fills the block value by value, without going through single jets.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_homcuearrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_AbsHomCueArr::staticClassId() { return egc_classIdArr[0x08]; }

ebs_Object& egc_AbsHomCueArr::operator=(const ebs_Object& objectA) {
  // Arrays of this class go to the plain copy; magnitude/phase arrays are handled below, and
  // anything else ends in the conversion error.
  if (objectA.isA(staticClassId())) {
    if (const auto* arrL = dynamic_cast<const egc_AbsHomCueArr*>(&objectA)) {
      return operator=(*arrL);
    }
  }
  if (objectA.isA(egc_APhHomCueArr::staticClassId())) {
    if (const auto* arrL = dynamic_cast<const egc_APhHomCueArr*>(&objectA)) {
      // Must come before the loop, which is bounded by the size of this array's own block.
      create(arrL->numberOfCuesE, arrL->gaborParam());
      // Keeps the magnitude of each coefficient at the same position and drops the phase.
      for (int32 i = 0; i < cueDataE.sizeE; ++i) cueDataE.dataE[i] = arrL->cueDataE.dataE[i].absE;
      return *this;
    }
  }
  ebs_throwConversionError(
      "ebs_Object& egc_AbsHomCueArr::operator=( const ebs_Object& objectA ) : ", objectA,
      staticClassId());
}

evc_Cue& egc_AbsHomCueArr::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueCollection& egc_AbsHomCueArr::operator=(const evc_CueCollection& cueA) {
  // Cast to the root class to reach the converting overload; passing cueA as it is would pick this
  // function again.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_AbsHomCueArr& egc_AbsHomCueArr::operator=(const egc_AbsHomCueArr& arrA) {
  // Otherwise create would run on the very array that is about to be copied from.
  if (&arrA == this) return *this;
  create(arrA.numberOfCuesE, arrA.gaborParam());
  for (int32 i = 0; i < cueDataE.sizeE; ++i) cueDataE.dataE[i] = arrA.cueDataE.dataE[i];
  return *this;
}

void egc_AbsHomCueArr::create(int32 sizeA, const egc_GaborParam& gaborParamA) {
  egc_createHomCueArr(
      *this, sizeA, gaborParamA,
      "void egc_AbsHomCueArr::create( int32 sizeA, const egc_GaborParam& gaborParamA )");
}

void egc_AbsHomCueArr::free() { egc_freeHomCueArr(*this); }

const evc_Cue& egc_AbsHomCueArr::cue(int32 indexA) const {
  return egc_viewHomCue(*this, indexA,
                        "const evc_Cue& egc_AbsHomCueArr::cue( int32 indexA ) const");
}

void egc_AbsHomCueArr::cue(int32 indexA, const evc_Cue& cueA) {
  // The jet type is named explicitly, because cueA is only known as an evc_Cue at this point.
  egc_setHomCue<egc_AbsCue>(*this, indexA, cueA,
                    "void egc_AbsHomCueArr::cue( int32 indexA, const evc_Cue& cueA )");
}

esm_OutStream& egc_AbsHomCueArr::write(esm_OutStream& outA) const {
  egc_writeHomCueArr(outA, *this);
  return outA;
}

esm_InStream& egc_AbsHomCueArr::read(esm_InStream& inA) {
  egc_readHomCueArr(inA, *this, "esm_InStream& egc_AbsHomCueArr::read( esm_InStream& )");
  return inA;
}

ebs_ObjectPtr egc_AbsHomCueArr::createTrafo(int32 precisionA) const {
  // Passes the class of a single jet, not of the array, so the arguments match those of
  // egc_AbsCue::createTrafo for a jet of the same bank.
  return egc_createTrafo(egc_AbsCue::staticClassId(), gaborParam(), precisionA);
}
