/*
 * Keeps many jets of one bank in a single block and reaches them through one shared view cue,
 * which also holds the array's bank. Creation, element access and storage go to helpers shared
 * through the homogeneous array templates, and this class adds the assignments and the attachment
 * of outside memory. Since cue() hands out the same view for each index, a caller that needs two
 * jets at once must copy one.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_homcuearrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_APhHomCueArr::staticClassId() { return egc_classIdArr[0x09]; }

ebs_Object& egc_APhHomCueArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhHomCueArr>(
      objectA, "ebs_Object& egc_APhHomCueArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& egc_APhHomCueArr::operator=(const evc_Cue& cueA) {
  // The cast leads to the overload with the class check; without it this function would call
  // itself.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueCollection& egc_APhHomCueArr::operator=(const evc_CueCollection& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_APhHomCueArr& egc_APhHomCueArr::operator=(const egc_APhHomCueArr& arrA) {
  // create() discards the old contents, so assigning an array to itself would lose its jets
  // without this test.
  if (&arrA == this) return *this;
  create(arrA.numberOfCuesE, arrA.gaborParam());
  for (int32 i = 0; i < cueDataE.sizeE; ++i) cueDataE.dataE[i] = arrA.cueDataE.dataE[i];
  return *this;
}

void egc_APhHomCueArr::create(int32 sizeA, const egc_GaborParam& gaborParamA) {
  egc_createHomCueArr(
      *this, sizeA, gaborParamA,
      "void egc_APhHomCueArr::create( int32 sizeA, const egc_GaborParam& gaborParamA )");
}

void egc_APhHomCueArr::free() { egc_freeHomCueArr(*this); }


const evc_Cue& egc_APhHomCueArr::cue(int32 indexA) const {
  return egc_viewHomCue(*this, indexA,
                        "const evc_Cue& egc_APhHomCueArr::cue( int32 indexA ) const");
}

void egc_APhHomCueArr::cue(int32 indexA, const evc_Cue& cueA) {
  egc_setHomCue<egc_APhCue>(*this, indexA, cueA,
                    "void egc_APhHomCueArr::cue( int32 indexA, const evc_Cue& cueA )");
}

// The bank and stride must already be set, since the data length is computed from strideE: 3 jets
// of stride 40 need 120 elements. The caller has to keep the memory alive while the array refers
// to it.
void egc_APhHomCueArr::attach(int32 sizeA, ebs_AbsPhase* dataA) {
  cueDataE.free();
  cueDataE.dataE = dataA;
  cueDataE.sizeE = egc_cueDataSize(
      sizeA, strideE, "void egc_APhHomCueArr::attach( int32 sizeA, ebs_AbsPhase* dataA )");
  cueDataE.allocatedSizeE = 0;
  // Without ownership the array does not release the caller's memory.
  cueDataE.ownDataE = false;
  numberOfCuesE = sizeA;
  // The view starts at jet 0, so it no longer points into the storage just freed.
  viewCueE.dataE = dataA;
  viewCueE.sizeE = strideE;
}

esm_OutStream& egc_APhHomCueArr::write(esm_OutStream& outA) const {
  egc_writeHomCueArr(outA, *this);
  return outA;
}

esm_InStream& egc_APhHomCueArr::read(esm_InStream& inA) {
  egc_readHomCueArr(inA, *this, "esm_InStream& egc_APhHomCueArr::read( esm_InStream& )");
  return inA;
}

ebs_ObjectPtr egc_APhHomCueArr::createTrafo(int32 precisionA) const {
  return egc_createTrafo(egc_APhCue::staticClassId(), gaborParam(), precisionA);
}
