#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"

const ebs_ClassId& ebs_AbsPhaseArr::staticClassId() { return ebs_classIdArr[0x01]; }

ebs_Object& ebs_AbsPhaseArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ebs_AbsPhaseArr>(
      objectA, "ebs_Object& ebs_AbsPhaseArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_AbsPhaseArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeElemArr(outA, *this, " ( ", ", ",
                   [](esm_OutStream& outL, const ebs_AbsPhase& valueL) {
                     outL.write(valueL.absE);
                     if (!outL.ascii()) {
                       outL.write(valueL.phaseE);
                       return;
                     }
                     outL.write(" exp( ");
                     outL.write(static_cast<float>(valueL.phaseE / 32768.0));
                     outL.write("PI i ) ");
                   });
  return outA;
}

esm_InStream& ebs_AbsPhaseArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readElemArr(inA, *this, "esm_InStream& ebs_AbsPhaseArr::read( esm_InStream& inA )",
                  [](esm_InStream& inL, ebs_AbsPhase& valueL) {
                    inL.read(valueL.absE);
                    if (!inL.ascii()) {
                      inL.read(valueL.phaseE);
                      return;
                    }
                    inL.check("exp(");
                    float phaseL = 0;
                    inL.read(phaseL);
                    inL.check("PI");
                    inL.check("i )");
                    // Rounded to the nearest step, kept inside int16.
                    double stepsL = std::nearbyint(static_cast<double>(phaseL) * 32768.0);
                    if (!(stepsL >= -32768.0)) stepsL = -32768.0;
                    if (stepsL > 32767.0) stepsL = 32767.0;
                    valueL.phaseE = static_cast<int16>(stepsL);
                  });
  return inA;
}
