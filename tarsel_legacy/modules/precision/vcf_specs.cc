/*
 * Copies, compares and streams the pose record of a colour patch feature. The writer and the
 * reader go through the fields in the same order, which has to stay in step because the stream is
 * read sequentially. The reader collects everything in a local record and assigns it at the end.
 */
#include "tarsel_legacy/modules/precision/vcf_specs.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 vcfSpecsVersion = 100;

}  // namespace

const ebs_ClassId& vcf_Specs::staticClassId() { return vcf_classIdArr[0x08]; }

ebs_Object& vcf_Specs::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_Specs>(
      objectA, "ebs_Object& vcf_Specs::operator=( const ebs_Object& objectA ) : "));
}

vcf_Specs& vcf_Specs::operator=(const vcf_Specs& specsA) {
  // The qualified call copies the pose and tolerances through the base class; only the colour
  // format is left to add here.
  vlf_Specs::operator=(static_cast<const vlf_Specs&>(specsA));
  colorFormatE = specsA.colorFormatE;
  return *this;
}

// The earlier of the two ends minus the later of the two starts. With roll 0 and roll dev 20, a
// range from 10 to 40 gives 20 - 10 = 10, and one from 30 to 60 gives 20 - 30 = -10. A range from
// 350 to 370 gives 20 - 350 = -330, although as angles it surrounds 0.
float vcf_Specs::rollOverlap(float rollStartA, float rollRangeA) const {
  return std::min(rollStartA + rollRangeA, rollE + rollDevE) - std::max(rollStartA, rollE - rollDevE);
}

esm_OutStream& vcf_Specs::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vcfSpecsVersion);
  evc_writeField(outA, "tilt =      ", tiltE);
  evc_writeField(outA, "pan =       ", panE);
  evc_writeField(outA, "roll =      ", rollE);
  evc_writeField(outA, "tilt dev =  ", tiltDevE);
  evc_writeField(outA, "pan dev =   ", panDevE);
  evc_writeField(outA, "roll dev =  ", rollDevE);
  evc_writeField(outA, "trans dev = ", transDevE);
  evc_writeField(outA, "scale dev = ", scaleDevE);
  evc_writeField(outA, "color format = ", colorFormatE);
  return outA;
}

esm_InStream& vcf_Specs::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, vcfSpecsVersion);
  vcf_Specs readL;
  evc_readField(inA, "tilt =", readL.tiltE);
  evc_readField(inA, "pan =", readL.panE);
  evc_readField(inA, "roll =", readL.rollE);
  evc_readField(inA, "tilt dev =", readL.tiltDevE);
  evc_readField(inA, "pan dev =", readL.panDevE);
  evc_readField(inA, "roll dev =", readL.rollDevE);
  evc_readField(inA, "trans dev =", readL.transDevE);
  evc_readField(inA, "scale dev =", readL.scaleDevE);
  // A text stream may hold a name in place of the number, so the label is checked by hand and both
  // names are tried before a number is read. A binary stream is read as the bare number.
  if (inA.ascii()) {
    inA.check("color format =");
    if (inA.match("vcf_YRGB")) {
      readL.colorFormatE = 0;
    } else if (inA.match("vcf_YUV0")) {
      readL.colorFormatE = 1;
    } else {
      inA.read(readL.colorFormatE);
    }
  } else {
    inA.read(readL.colorFormatE);
  }
  // Reached only when each field was read without a throw, so a broken stream never leaves a
  // half-filled pose.
  operator=(readL);
  return inA;
}
