#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_homcuearrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_AbsHomCueArr::staticClassId() { return egc_classIdArr[0x08]; }

ebs_Object& egc_AbsHomCueArr::operator=(const ebs_Object& objectA) {
  if (objectA.isA(staticClassId())) {
    if (const auto* arrL = dynamic_cast<const egc_AbsHomCueArr*>(&objectA)) {
      return operator=(*arrL);
    }
  }
  if (objectA.isA(egc_APhHomCueArr::staticClassId())) {
    if (const auto* arrL = dynamic_cast<const egc_APhHomCueArr*>(&objectA)) {
      create(arrL->numberOfCuesE, arrL->gaborParam());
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
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_AbsHomCueArr& egc_AbsHomCueArr::operator=(const egc_AbsHomCueArr& arrA) {
  if (&arrA == this) return *this;
  create(arrA.numberOfCuesE, arrA.gaborParam());
  for (int32 i = 0; i < cueDataE.sizeE; ++i) cueDataE.dataE[i] = arrA.cueDataE.dataE[i];
  return *this;
}

void egc_AbsHomCueArr::create(int32 sizeA, const egc_GaborParam& gaborParamA) {
  viewCueE.gaborParamE = gaborParamA;
  const int32 strideL = gaborParamA.size();
  cueDataE.size(egc_cueDataSize(
      sizeA, strideL,
      "void egc_AbsHomCueArr::create( int32 sizeA, const egc_GaborParam& gaborParamA )"));
  numberOfCuesE = sizeA;
  strideE = strideL;
  viewCueE.sizeE = strideL;
  viewCueE.dataE = cueDataE.dataE;
}

void egc_AbsHomCueArr::free() {
  cueDataE.free();
  viewCueE.valueArrE.free();
  viewCueE.dataE = nullptr;
  viewCueE.sizeE = 0;
  numberOfCuesE = 0;
  strideE = 0;
}

const evc_Cue& egc_AbsHomCueArr::cue(int32 indexA) const {
  egc_checkCueIndex(indexA, numberOfCuesE,
                    "const evc_Cue& egc_AbsHomCueArr::cue( int32 indexA ) const");
  viewCueE.dataE = cueDataE.dataE + static_cast<int64>(indexA) * strideE;
  viewCueE.sizeE = strideE;
  return viewCueE;
}

void egc_AbsHomCueArr::cue(int32 indexA, const evc_Cue& cueA) {
  const char* signatureL = "void egc_AbsHomCueArr::cue( int32 indexA, const evc_Cue& cueA )";
  egc_checkCueIndex(indexA, numberOfCuesE, signatureL);
  const egc_AbsCue& jetL = ebs_assignable<egc_AbsCue>(cueA, signatureL);
  if (jetL.sizeE < strideE) {
    throw ert_Error("%s: cueA (%i) is shorter than the stride (%i)", signatureL, jetL.sizeE,
                    strideE);
  }
  float* dstL = cueDataE.dataE + static_cast<int64>(indexA) * strideE;
  for (int32 i = 0; i < strideE; ++i) dstL[i] = jetL.dataE[i];
}

esm_OutStream& egc_AbsHomCueArr::write(esm_OutStream& outA) const {
  egc_writeHomCueArr(outA, *this);
  return outA;
}

esm_InStream& egc_AbsHomCueArr::read(esm_InStream& inA) {
  egc_readHomCueArr(inA, *this, "esm_InStream& egc_AbsHomCueArr::read( esm_InStream& )");
  return inA;
}
