/*
 * Stores a window size in labelled form and reads either that or the short text form. Both
 * branches of read fill a local object and end in one assignment, so a read that throws between
 * width and height leaves the old size.
 */
#include "tarsel_legacy/modules/detector/vlf_patchsize.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 patchSizeVersion = 100;

}  // namespace

const ebs_ClassId& vlf_PatchSize::staticClassId() { return vlf_classIdArr[0x05]; }

ebs_Object& vlf_PatchSize::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vlf_PatchSize>(
      objectA, "ebs_Object& vlf_PatchSize::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vlf_PatchSize& vlf_PatchSize::operator=(const vlf_PatchSize& sizeA) {
  widthE = sizeA.widthE;
  heightE = sizeA.heightE;
  return *this;
}

// The short form is for input only; a size read from it is written back with header and labels.
esm_OutStream& vlf_PatchSize::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, patchSizeVersion);
  evc_writeField(outA, "width =           ", widthE);
  evc_writeField(outA, "height =          ", heightE);
  return outA;
}

esm_InStream& vlf_PatchSize::read(esm_InStream& inA) {
  vlf_PatchSize readL;
  // The short form has no header, so the bracket must be tried before the header is read. Binary
  // input goes straight to the header.
  if (inA.ascii() && inA.match("(")) {
    inA.read(readL.widthE);
    inA.check(",");
    inA.read(readL.heightE);
    inA.check(")");
  } else {
    evc_readHeader(inA, *this, patchSizeVersion);
    evc_readField(inA, "width =", readL.widthE);
    evc_readField(inA, "height =", readL.heightE);
  }
  operator=(readL);
  return inA;
}
