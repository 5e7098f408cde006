#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_homcuearrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_APhHomCueArr::staticClassId() { return egc_classIdArr[0x09]; }

ebs_Object& egc_APhHomCueArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhHomCueArr>(
      objectA, "ebs_Object& egc_APhHomCueArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& egc_APhHomCueArr::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueCollection& egc_APhHomCueArr::operator=(const evc_CueCollection& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_APhHomCueArr& egc_APhHomCueArr::operator=(const egc_APhHomCueArr& arrA) {
  if (&arrA == this) return *this;
  create(arrA.numberOfCuesE, arrA.gaborParam());
  for (int32 i = 0; i < cueDataE.sizeE; ++i) cueDataE.dataE[i] = arrA.cueDataE.dataE[i];
  return *this;
}

void egc_APhHomCueArr::create(int32 sizeA, const egc_GaborParam& gaborParamA) {
  viewCueE.gaborParamE = gaborParamA;
  const int32 strideL = gaborParamA.size();
  cueDataE.size(egc_cueDataSize(
      sizeA, strideL,
      "void egc_APhHomCueArr::create( int32 sizeA, const egc_GaborParam& gaborParamA )"));
  numberOfCuesE = sizeA;
  strideE = strideL;
  viewCueE.sizeE = strideL;
  viewCueE.dataE = cueDataE.dataE;
}

void egc_APhHomCueArr::free() {
  cueDataE.free();
  viewCueE.valueArrE.free();
  viewCueE.dataE = nullptr;
  viewCueE.sizeE = 0;
  numberOfCuesE = 0;
  strideE = 0;
}

const egc_APhCue& egc_APhHomCueArr::view(int32 indexA, const char* signatureA) const {
  egc_checkCueIndex(indexA, numberOfCuesE, signatureA);
  viewCueE.dataE = cueDataE.dataE + static_cast<int64>(indexA) * strideE;
  viewCueE.sizeE = strideE;
  return viewCueE;
}

const evc_Cue& egc_APhHomCueArr::cue(int32 indexA) const {
  return view(indexA, "const evc_Cue& egc_APhHomCueArr::cue( int32 indexA ) const");
}

void egc_APhHomCueArr::cue(int32 indexA, const evc_Cue& cueA) {
  const char* signatureL = "void egc_APhHomCueArr::cue( int32 indexA, const evc_Cue& cueA )";
  egc_checkCueIndex(indexA, numberOfCuesE, signatureL);
  const egc_APhCue& jetL = ebs_assignable<egc_APhCue>(cueA, signatureL);
  if (jetL.sizeE < strideE) {
    throw ert_Error("%s: cueA (%i) is shorter than the stride (%i)", signatureL, jetL.sizeE,
                    strideE);
  }
  ebs_AbsPhase* dstL = cueDataE.dataE + static_cast<int64>(indexA) * strideE;
  for (int32 i = 0; i < strideE; ++i) dstL[i] = jetL.dataE[i];
}

void egc_APhHomCueArr::attach(int32 sizeA, ebs_AbsPhase* dataA) {
  cueDataE.free();
  cueDataE.dataE = dataA;
  cueDataE.sizeE = egc_cueDataSize(
      sizeA, strideE, "void egc_APhHomCueArr::attach( int32 sizeA, ebs_AbsPhase* dataA )");
  cueDataE.allocatedSizeE = 0;
  cueDataE.ownDataE = false;
  numberOfCuesE = sizeA;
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
