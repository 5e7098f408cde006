// The stored form both jet classes share: header (no version), "gabor
// param ref = " bank, "size = " count and the values each followed by a
// blank; and the size check of comparisons with a shorter partner.
#ifndef TARSEL_GABORCUE_EGC_JETFORM_H_
#define TARSEL_GABORCUE_EGC_JETFORM_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

inline void egc_writeJetHead(esm_OutStream& outA, const ebs_Object& cueA,
                             const egc_GaborParam& paramA, int32 sizeA) {
  cueA.ebs_Object::write(outA);
  if (outA.ascii()) outA.write("gabor param ref = ");
  paramA.write(outA);
  if (outA.ascii()) outA.write("\nsize = ");
  outA.write(sizeA);
  if (outA.ascii()) outA.write("\n");
}

// The bank and the checked count.
inline int32 egc_readJetHead(esm_InStream& inA, ebs_Object& cueA, egc_GaborParam& paramA,
                             const char* signatureA) {
  cueA.ebs_Object::read(inA);
  if (inA.ascii()) inA.check("gabor param ref =");
  paramA.read(inA);
  if (inA.ascii()) inA.check("size =");
  int32 sizeL = 0;
  inA.read(sizeL);
  ebs_checkStoredCount(inA, sizeL, signatureA);
  return sizeL;
}

// A partner shorter than this jet would be read past its end.
inline void egc_checkJetSizes(int32 ownA, int32 otherA, const char* signatureA) {
  if (otherA < ownA) {
    throw ert_Error("%s: *this (%i) and cueA (%i) differ in size", signatureA, ownA, otherA);
  }
}

#endif  // TARSEL_GABORCUE_EGC_JETFORM_H_
