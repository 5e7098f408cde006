#include "tarsel_legacy/modules/detector/vlf_anglemap.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 angleMapVersion = 100;
constexpr const char* angleMapReadSignature = "esm_InStream& vlf_AngleMap::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vlf_AngleMap::staticClassId() { return vlf_classIdArr[0x0E]; }

ebs_Object& vlf_AngleMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vlf_AngleMap>(
      objectA, "ebs_Object& vlf_AngleMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vlf_AngleMap& vlf_AngleMap::operator=(const vlf_AngleMap& mapA) {
  if (&mapA == this) return *this;
  srcArrE = mapA.srcArrE;
  dstArrE = mapA.dstArrE;
  return *this;
}

esm_OutStream& vlf_AngleMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, angleMapVersion);
  evc_writeField(outA, "src arr = ", srcArrE);
  evc_writeField(outA, "dst arr = ", dstArrE);
  return outA;
}

esm_InStream& vlf_AngleMap::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, angleMapVersion);
  vlf_AngleMap readL;
  if (inA.ascii() && inA.match("anchor list:")) {
    while (!inA.match("end_of_list")) {
      if (inA.eof()) throw ert_Error("%s:\nanchor list: without end_of_list", angleMapReadSignature);
      float srcL = 0.0f, dstL = 0.0f;
      inA.read(srcL);
      inA.check("->");
      inA.read(dstL);
      readL.srcArrE.append(srcL);
      readL.dstArrE.append(dstL);
    }
  } else {
    evc_readField(inA, "src arr =", readL.srcArrE);
    evc_readField(inA, "dst arr =", readL.dstArrE);
  }
  if (readL.srcArrE.sizeE != readL.dstArrE.sizeE) {
    throw ert_Error("%s:\nsrc arr and dst arr differ in length (%i, %i)", angleMapReadSignature,
                    readL.srcArrE.sizeE, readL.dstArrE.sizeE);
  }
  for (int32 i = 1; i < readL.srcArrE.sizeE; ++i) {
    if (!(readL.srcArrE.dataE[i - 1] <= readL.srcArrE.dataE[i])) {
      throw ert_Error("%s:\nsrc arr is not ascending at %i", angleMapReadSignature, i);
    }
  }
  operator=(readL);
  return inA;
}

float vlf_AngleMap::map(float angleA) const {
  const int32 countL = srcArrE.sizeE < dstArrE.sizeE ? srcArrE.sizeE : dstArrE.sizeE;
  if (countL == 0) return angleA;
  const float aL = std::fabs(angleA);
  int32 iL = 0;
  while (iL < countL && !(aL < srcArrE.dataE[iL])) ++iL;
  const float lowSrcL = iL == 0 ? 0.0f : srcArrE.dataE[iL - 1];
  const float lowDstL = iL == 0 ? 0.0f : dstArrE.dataE[iL - 1];
  const float upSrcL = iL < countL ? srcArrE.dataE[iL] : 90.0f;
  const float upDstL = iL < countL ? dstArrE.dataE[iL] : 90.0f;
  float mL = upDstL;
  if (upSrcL != lowSrcL) {
    const float fL = (aL - lowSrcL) / (upSrcL - lowSrcL);
    mL = lowDstL * (1.0f - fL) + upDstL * fL;
  }
  return angleA > 0.0f ? mL : -mL;
}
