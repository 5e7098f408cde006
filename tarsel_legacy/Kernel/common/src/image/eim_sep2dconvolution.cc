/*
 * Gives a separable convolution its object behaviour: checked assignment, a stored form and the
 * release of its buffers. Assignment through the base class first checks the class and then hands
 * over to the typed operator. Only the two kernels travel by assignment or storage, so the
 * target's own work image stays as it is. The write and read methods have to keep the same
 * sequence of base part, version, x kernel and y kernel.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_sep2dconvolution.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 sep2DConvolutionVersion = 100;

}  // namespace

const ebs_ClassId& eim_Sep2DConvolution::staticClassId() { return eim_classIdArr[0x1D]; }

ebs_Object& eim_Sep2DConvolution::operator=(const ebs_Object& objectA) {
  return *this = ebs_assignable<eim_Sep2DConvolution>(
             objectA,
             "ebs_Object& eim_Sep2DConvolution::operator=( const ebs_Object& objectA ) : ");
}

eim_Sep2DConvolution& eim_Sep2DConvolution::operator=(const eim_Sep2DConvolution& convolutionA) {
  if (&convolutionA == this) return *this;
  xKernelE = convolutionA.xKernelE;
  yKernelE = convolutionA.yKernelE;
  return *this;
}

bool eim_Sep2DConvolution::operator==(const ebs_Object&) const {
  throw ert_NotImplementedError(
      "eim_Sep2DConvolution::operator==( const ebs_Object& objectA ) const\n");
}

void eim_Sep2DConvolution::free() {
  xKernelE.free();
  yKernelE.free();
  workImageE.free();
}

esm_OutStream& eim_Sep2DConvolution::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), sep2DConvolutionVersion, true);
  const bool asciiL = outA.ascii();
  if (asciiL) outA.write("x kernel = ");
  xKernelE.write(outA);
  if (asciiL) outA.write("\ny kernel = ");
  yKernelE.write(outA);
  if (asciiL) outA.write("\n");
  return outA;
}

esm_InStream& eim_Sep2DConvolution::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), sep2DConvolutionVersion, true);
  const bool asciiL = inA.ascii();
  ets_FloatVec xL;
  ets_FloatVec yL;
  if (asciiL) inA.check("x kernel =");
  xL.read(inA);
  if (asciiL) inA.check("y kernel =");
  yL.read(inA);
  // Both kernels are complete by now, so a throw while reading y cannot leave a new x kernel
  // beside an old y kernel.
  xKernelE = xL;
  yKernelE = yL;
  return inA;
}
