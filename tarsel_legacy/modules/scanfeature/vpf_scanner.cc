/*
 * Walks detection windows over a scaled bit image and supplies the matching grey image on demand.
 * A scan begins with assign, which checks the minimum scale and hands the image to the base
 * scanner; scaledImage then follows its current scale through a small cache.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_scanner.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
constexpr int32 vpfBitScannerVersion = 100;
}  // namespace

const ebs_ClassId& vpf_Scanner::staticClassId() { return vpf_classIdArr[0x05]; }

ebs_Object& vpf_Scanner::operator=(const ebs_Object& objectA) {
  return operator=(
      ebs_assignable<vpf_Scanner>(objectA, "ebs_Object& vpf_Scanner::operator=( const ebs_Object& objectA ) : "));
}

vpf_Scanner& vpf_Scanner::operator=(const vpf_Scanner& scannerA) {
  vbf_Scanner::operator=(scannerA);
  return *this;
}

void vpf_Scanner::assign(const eim_ByteImage& imageA, const vbf_BitParam& paramA) const {
  // Written as a negation so that a NaN scale is refused too.
  if (!(minScaleE >= 1.0f)) {
    vpf_throw("void vpf_Scanner::assign( const eim_ByteImage& imageA, const vbf_BitParam& bitParamA ) const",
              "minScaleE == %f < 1.0 is not allowed", static_cast<double>(minScaleE));
  }
  // Forces a rescale even if the new image has the same scale and buffer address as the last.
  scaledScaleE = -1.0f;
  setImage(imageA, paramA);
}

int32 vpf_Scanner::indexOf(const ets_Float3DVec& ulsA) const {
  // At scale 1 with border 6, x = 41 gives column 47.
  const int32 xL = eim_roundToInt(ulsA.xE / scale()) + borderWidthE;
  const int32 yL = eim_roundToInt(ulsA.yE / scale()) + borderHeightE;
  return yL * bitWidth() + xL;
}

const eim_ByteImage& vpf_Scanner::scaledImage() const {
  if (scaledScaleE != scale() || scaledWorkE != workImage().dataE) {
    vbf_scaleImage(workImage(), step(), borderWidthE, borderHeightE, scaledE);
    scaledScaleE = scale();
    scaledWorkE = workImage().dataE;
  }
  return scaledE;
}

esm_OutStream& vpf_Scanner::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfBitScannerVersion, false);
  writeFields(outA);
  return outA;
}

esm_InStream& vpf_Scanner::read(esm_InStream& inA) {
  // Fields are read into a copy, so a failed read leaves this scanner unchanged.
  vpf_Scanner readL(*this);
  erf_readHeader(inA, readL, vpfBitScannerVersion, false);
  readL.readFields(inA, 103, "esm_InStream& vpf_Scanner::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}
