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
  // The two arrays are otherwise taken as stored, while map pairs src[i]
  // with dst[i] over the src count: a shorter dst would be read past its
  // end. Their order needs no check: map finds its segment in any order.
  if (readL.srcArrE.sizeE != readL.dstArrE.sizeE) {
    throw ert_Error("%s:\nsrc arr and dst arr differ in length (%i, %i)", angleMapReadSignature,
                    readL.srcArrE.sizeE, readL.dstArrE.sizeE);
  }
  operator=(readL);
  return inA;
}

float vlf_AngleMap::map(float angleA) const {
  // Only the pairs both arrays hold are anchors: a map built in code with a
  // shorter dst is not read past its end (the reader refuses one).
  const int32 countL = srcArrE.sizeE < dstArrE.sizeE ? srcArrE.sizeE : dstArrE.sizeE;
  if (countL == 0) return angleA;
  const float aL = std::fabs(angleA);
  int32 iL = 0;
  while (iL < countL && !(aL < srcArrE.dataE[iL])) ++iL;
  const float lowSrcL = iL == 0 ? 0.0f : srcArrE.dataE[iL - 1];
  const float lowDstL = iL == 0 ? 0.0f : dstArrE.dataE[iL - 1];
  const float upSrcL = iL < countL ? srcArrE.dataE[iL] : 90.0f;
  const float upDstL = iL < countL ? dstArrE.dataE[iL] : 90.0f;
  // The segment's slope divides by its width, which is 0 only for a last
  // anchor at 90 with |angle| at or above it: that gives the upper dst
  // rather than 0/0.
  float mL = upDstL;
  if (upSrcL != lowSrcL) {
    const float fL = (aL - lowSrcL) / (upSrcL - lowSrcL);
    mL = lowDstL * (1.0f - fL) + upDstL * fL;
  }
  return angleA > 0.0f ? mL : -mL;
}
