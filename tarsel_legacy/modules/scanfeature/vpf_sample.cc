/*
 * Keeps one grey patch as a gapless copy together with its mean and inverse deviation. set derives
 * all three fields from the same pixels, while write and read pass them through the stream in one
 * fixed order.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_sample.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
constexpr int32 vpfSampleVersion = 100;
}  // namespace

const ebs_ClassId& vpf_Sample::staticClassId() { return vpf_classIdArr[0x04]; }

ebs_Object& vpf_Sample::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_Sample>(
      objectA, "ebs_Object& vpf_Sample::operator=( const ebs_Object& objectA ) : "));
}

vpf_Sample& vpf_Sample::operator=(const vpf_Sample& sampleA) {
  if (&sampleA == this) return *this;
  dataE = sampleA.dataE;
  avgE = sampleA.avgE;
  invDevE = sampleA.invDevE;
  return *this;
}

void vpf_Sample::set(const uint8* patchA, int32 strideA, int32 widthA, int32 heightA) {
  dataE.size(widthA * heightA);
  for (int32 y = 0; y < heightA; ++y) {
    // Drops the gap between rows: with stride 7 and width 2, row 1 moves from offset 7 to offset
    // 2.
    std::memcpy(dataE.dataE + static_cast<int64>(y) * widthA,
                patchA + static_cast<int64>(y) * strideA, static_cast<size_t>(widthA));
  }
  vpf_patchStatistics(patchA, strideA, widthA, heightA, avgE, invDevE);
}

esm_OutStream& vpf_Sample::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfSampleVersion, false);
  erf_writeField(outA, "data =    ", dataE);
  erf_writeField(outA, "avg =     ", avgE);
  erf_writeField(outA, "inv dev = ", invDevE);
  return outA;
}

// Mean and inverse deviation are taken from the stream as stored and not computed again from the
// data.
esm_InStream& vpf_Sample::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, vpfSampleVersion, false);
  erf_readField(inA, "data =", dataE);
  erf_readField(inA, "avg =", avgE);
  erf_readField(inA, "inv dev =", invDevE);
  return inA;
}
