/*
 * Gives the 3D double vector its conversion from floats, its class table entry and its stored form
 * through the shared component functions.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double3dvec.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

ets_Double3DVec::ets_Double3DVec(const ets_Float3DVec& vecA)
    : xE(vecA.xE), yE(vecA.yE), zE(vecA.zE) {}

const ebs_ClassId& ets_Double3DVec::staticClassId() { return ets_classIdArr[0x08]; }

const ebs_ClassId& ets_Double3DVec::classId() const { return staticClassId(); }

esm_OutStream& ets_Double3DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, {xE, yE, zE});
  return outA;
}

esm_InStream& ets_Double3DVec::read(esm_InStream& inA) {
  // Same order as in write(); the two lists have to change together.
  ets_readComponents(inA, {&xE, &yE, &zE});
  return inA;
}
