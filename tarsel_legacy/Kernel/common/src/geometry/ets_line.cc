/*
 * Stores and reloads a line as two vectors, start before direction in both write() and read(), and
 * solves for the parameter where it crosses another line.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_line.h"

#include <cmath>
#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_Line::staticClassId() { return ets_classIdArr[0x1C]; }

const ebs_ClassId& ets_Line::classId() const { return staticClassId(); }

esm_OutStream& ets_Line::write(esm_OutStream& outA) const {
  if (outA.ascii()) outA.write("start = ");
  startE.write(outA);
  if (outA.ascii()) outA.write("\ndirection = ");
  directionE.write(outA);
  if (outA.ascii()) outA.write("\n");
  return outA;
}

esm_InStream& ets_Line::read(esm_InStream& inA) {
  if (inA.ascii()) inA.check("start = ");
  startE.read(inA);
  if (inA.ascii()) inA.check("direction = ");
  directionE.read(inA);
  return inA;
}

ets_Line& ets_Line::set(const ets_Double2DVec& startA, const ets_Double2DVec& directionA) {
  startE = startA;
  directionE = directionA;
  return *this;
}

// Projecting onto the normal of lineA leaves one equation in t. Start (0, 0), direction (1, 0)
// against start (3, -1), direction (0, 2): normal (-2, 0), t = -6 / -2 = 3.
double ets_Line::intersectionParam(const ets_Line& lineA) const {
  ets_Double2DVec normalL(-lineA.directionE.yE, lineA.directionE.xE);
  double denominatorL = directionE * normalL;
  double numeratorL = (lineA.startE - startE) * normalL;
  // 2^-128.
  if (std::fabs(denominatorL) < 2.938736052218037e-39) {
    // Returned before the division; a line that coincides with lineA ends here too.
    return std::numeric_limits<float>::max();
  }
  return numeratorL / denominatorL;
}
