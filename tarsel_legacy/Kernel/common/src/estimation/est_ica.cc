/*
 * Copies and stores the six parameters of an ICA record and releases its work space. Reading
 * mirrors writing field by field: the last three labels go through icaReadExact and share their
 * constants with write, so both sides agree to the last blank or tab. Assignment from a general
 * object is converted first and then handed to the typed assignment.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_ica.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 icaVersionE = 100;

// The labels that the reader checks with their trailing blanks or tabs.
constexpr const char* icaIterationsLabelE = "maximum number of iterations per try = ";
// Both blanks after the equals sign belong to the stored form; a text with only one is refused on
// reading.
constexpr const char* icaTriesLabelE = "maximum number of tries =  ";
constexpr const char* icaEpsilonLabelE = "epsilon =\t\t\t\t\t";

// The label is checked only in an ASCII stream; otherwise the value is read directly.
template <class Type>
void icaReadExact(esm_InStream& inA, const char* labelA, Type& valueA) {
  if (inA.ascii()) inA.check(labelA);
  inA.read(valueA);
}

}  // namespace

const ebs_ClassId& est_ICA::staticClassId() { return est_classIdArr[0x0D]; }

ebs_Object& est_ICA::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_ICA>(
      objectA, "ebs_Object& est_ICA::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// The target's work members keep their contents, so they may stem from an analysis with other
// parameters until free is called.
est_ICA& est_ICA::operator=(const est_ICA& icaA) {
  basisRetainedE = icaA.basisRetainedE;
  icaCountE = icaA.icaCountE;
  methodE = icaA.methodE;
  maxIterationsPerTryE = icaA.maxIterationsPerTryE;
  maxTriesE = icaA.maxTriesE;
  epsilonE = icaA.epsilonE;
  return *this;
}

// The parameters stay as they are, so a freed record still writes the same form.
void est_ICA::free() {
  meanE.free();
  eigenValueE.free();
  eigenVectorE.free();
  whiteningE.free();
  dewhiteningE.free();
  mixingE.free();
  separatingE.free();
}

esm_OutStream& est_ICA::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, icaVersionE);
  evc_writeField(outA, "number of basis retained = ", basisRetainedE);
  evc_writeField(outA, "number of ICA =            ", icaCountE);
  evc_writeField(outA, "method =                   ", methodE);
  evc_writeField(outA, icaIterationsLabelE, maxIterationsPerTryE);
  evc_writeField(outA, icaTriesLabelE, maxTriesE);
  evc_writeField(outA, icaEpsilonLabelE, epsilonE);
  return outA;
}

esm_InStream& est_ICA::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, icaVersionE);
  evc_readField(inA, "number of basis retained =", basisRetainedE);
  evc_readField(inA, "number of ICA =", icaCountE);
  evc_readField(inA, "method =", methodE);
  icaReadExact(inA, icaIterationsLabelE, maxIterationsPerTryE);
  icaReadExact(inA, icaTriesLabelE, maxTriesE);
  icaReadExact(inA, icaEpsilonLabelE, epsilonE);
  return inA;
}
