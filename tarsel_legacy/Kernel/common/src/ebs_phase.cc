/*
 * Computes with phase codes through the tables and reads and writes phases, complex values and
 * magnitude/phase pairs. Sine and cosine split the code into a table bucket and an offset from its
 * centre; the arctangent reduces the vector to a ratio of at most 1 and then places the result by
 * quadrant. Reader and writer of each form must keep the same sequence of fields and text marks.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_phasetables.h"

namespace {

// 2 pi / 65536: the angle of one phase unit.
constexpr float phaseUnitAngle = 0.00009587379924285257f;

// The arctangent table's code of a ratio between 0 and 1.
int32 phaseAtanOf(float ratioA) {
  // Written as a negation so that NaN also gives 0 and never becomes an index.
  if (!(ratioA > 0)) return 0;
  if (!(ratioA < 1)) return ebs_atanTable()[ebs_atanTableSize - 1];
  return ebs_atanTable()[static_cast<int32>(16384.0f * ratioA + 0.5f)];
}

}  // namespace

float ebs_phaseSin(int16 phaseA) {
  // The unsigned view turns negative codes into valid buckets: -1 becomes 65535, which is bucket
  // 511 with offset 63.
  const uint16 codeL = static_cast<uint16>(phaseA);
  const int32 bucketL = codeL / 128;
  const float offsetL = static_cast<float>(codeL % 128 - 64);
  return ebs_sinTable()[bucketL] + offsetL * ebs_cosTable()[bucketL] * phaseUnitAngle;
}

float ebs_phaseCos(int16 phaseA) {
  const uint16 codeL = static_cast<uint16>(phaseA);
  const int32 bucketL = codeL / 128;
  const float offsetL = static_cast<float>(codeL % 128 - 64);
  // The correction is subtracted because the derivative of the cosine is minus the sine.
  return ebs_cosTable()[bucketL] - offsetL * ebs_sinTable()[bucketL] * phaseUnitAngle;
}

int16 ebs_phaseAtan2(float xA, float yA) {
  int32 codeL;
  if (xA >= 0 && yA >= 0) {
    if (xA > yA) {
      codeL = phaseAtanOf(yA / xA);
    } else {
      // A zero yA here means xA is zero too, so this avoids 0 / 0. The vector (1, 2) gives 16384 -
      // 4836 = 11548.
      codeL = yA == 0 ? 0 : 16384 - phaseAtanOf(xA / yA);
    }
  } else if (xA >= 0) {
    codeL = xA > -yA ? -phaseAtanOf(-yA / xA) : phaseAtanOf(xA / -yA) - 16384;
  } else if (yA < 0) {
    codeL = -yA < -xA ? 32768 + phaseAtanOf(yA / xA) : -phaseAtanOf(xA / yA) - 16384;
  } else {
    codeL = yA < -xA ? -phaseAtanOf(-yA / xA) - 32768 : 16384 + phaseAtanOf(xA / -yA);
  }
  // Codes beyond half a turn wrap here: (-2, 1) gives -4836 - 32768 = -37604, which becomes 27932.
  return static_cast<int16>(static_cast<uint16>(codeL));
}

ebs_Complex ebs_complexFromAbsPhase(const ebs_AbsPhase& absPhaseA) {
  return {absPhaseA.absE * ebs_phaseCos(absPhaseA.phaseE),
          absPhaseA.absE * ebs_phaseSin(absPhaseA.phaseE)};
}

void ebs_writePhase(int16 phaseA, esm_OutStream& outA) {
  if (!outA.ascii()) {
    outA.write(phaseA);
    return;
  }
  outA.write(static_cast<float>(phaseA / 32768.0));
  outA.write("PI ");
}

void ebs_readPhase(int16& phaseA, esm_InStream& inA) {
  if (!inA.ascii()) {
    inA.read(phaseA);
    return;
  }
  float valueL = 0;
  inA.read(valueL);
  // Throws before phaseA is touched, so a failed read leaves the old code.
  inA.check("PI");
  const double codeL = std::round(static_cast<double>(valueL) * 32768.0);
  // Reducing to less than a turn first keeps the conversion to int32 in range for huge values. 2.5
  // gives 81920, then 16384.
  const double turnsL = std::isfinite(codeL) ? std::fmod(codeL, 65536.0) : 0.0;
  phaseA = static_cast<int16>(static_cast<uint16>(static_cast<int32>(turnsL) & 0xFFFF));
}

void ebs_writeComplex(const ebs_Complex& valueA, esm_OutStream& outA) {
  if (outA.ascii()) outA.write("( ");
  outA.write(valueA.reE);
  if (outA.ascii()) outA.write(" + i");
  outA.write(valueA.imE);
  if (outA.ascii()) outA.write(" )");
}

void ebs_readComplex(ebs_Complex& valueA, esm_InStream& inA) {
  if (inA.ascii()) inA.check("(");
  inA.read(valueA.reE);
  if (inA.ascii()) inA.check("+ i");
  inA.read(valueA.imE);
  if (inA.ascii()) inA.check(")");
}

void ebs_writeAbsPhase(const ebs_AbsPhase& valueA, esm_OutStream& outA) {
  outA.write(valueA.absE);
  if (outA.ascii()) outA.write(" exp( ");
  ebs_writePhase(valueA.phaseE, outA);
  if (outA.ascii()) outA.write("i ) ");
}

void ebs_readAbsPhase(ebs_AbsPhase& valueA, esm_InStream& inA) {
  inA.read(valueA.absE);
  if (inA.ascii()) inA.check("exp(");
  ebs_readPhase(valueA.phaseE, inA);
  if (inA.ascii()) inA.check("i )");
}
