/*
 * Copies, clears, writes and reads the stored results of a discriminant analysis; nothing is
 * computed here. Assignment from a general object first passes a class check and then goes to the
 * typed operator, which copies member by member. The write and read methods handle a header with
 * version 100 and then the same fields in the same order, so a change to one needs the same change
 * in the other.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_lda.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {
constexpr int32 ldaVersionE = 100;
}  // namespace

const ebs_ClassId& est_LDA::staticClassId() { return est_classIdArr[0x0C]; }

ebs_Object& est_LDA::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_LDA>(
      objectA, "ebs_Object& est_LDA::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// Compares the class only: two records with different matrices are equal.
bool est_LDA::operator==(const ebs_Object& objectA) const { return objectA.isA(staticClassId()); }

est_LDA& est_LDA::operator=(const est_LDA& ldaA) {
  sizeArrE = ldaA.sizeArrE;
  avgE = ldaA.avgE;
  avgArrE = ldaA.avgArrE;
  sbMatE = ldaA.sbMatE;
  swMatE = ldaA.swMatE;
  eigenValueArrE = ldaA.eigenValueArrE;
  eigenVectorMatE = ldaA.eigenVectorMatE;
  return *this;
}

void est_LDA::free() {
  sizeArrE.free();
  avgE.free();
  avgArrE.free();
  sbMatE.free();
  swMatE.free();
  eigenValueArrE.free();
  eigenVectorMatE.free();
}

esm_OutStream& est_LDA::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, ldaVersionE);
  evc_writeField(outA, "size arr =        ", sizeArrE);
  evc_writeField(outA, "avg =             ", avgE);
  evc_writeField(outA, "avg arr =         ", avgArrE);
  evc_writeField(outA, "sb mat =          ", sbMatE);
  evc_writeField(outA, "sw mat =          ", swMatE);
  evc_writeField(outA, "eigen value arr = ", eigenValueArrE);
  // With its trailing space this label has 19 characters, one more than the padded labels above.
  evc_writeField(outA, "eigen vector mat = ", eigenVectorMatE);
  return outA;
}

esm_InStream& est_LDA::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, ldaVersionE);
  evc_readField(inA, "size arr =", sizeArrE);
  evc_readField(inA, "avg =", avgE);
  evc_readField(inA, "avg arr =", avgArrE);
  evc_readField(inA, "sb mat =", sbMatE);
  evc_readField(inA, "sw mat =", swMatE);
  evc_readField(inA, "eigen value arr =", eigenValueArrE);
  evc_readField(inA, "eigen vector mat =", eigenVectorMatE);
  return inA;
}
