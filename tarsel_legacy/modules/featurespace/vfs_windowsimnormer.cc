/*
 * Applies another normer to just those scores that lie in a half-open window, rescaling them to
 * the unit range before and back after. The inner normer is held as a general object reference, so
 * its class is checked on assignment and on reading, and norm() casts it before use.
 */
#include "tarsel_legacy/modules/featurespace/vfs_windowsimnormer.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

const ebs_ClassId& vfs_WindowSimNormer::staticClassId() { return vfs_classIdArr[0x19]; }

ebs_Object& vfs_WindowSimNormer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_WindowSimNormer>(
      objectA, "ebs_Object& vfs_WindowSimNormer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfs_SimNormer& vfs_WindowSimNormer::operator=(const vfs_SimNormer& normerA) {
  operator=(static_cast<const ebs_Object&>(normerA));
  return *this;
}

vfs_WindowSimNormer& vfs_WindowSimNormer::operator=(const vfs_WindowSimNormer& normerA) {
  if (&normerA == this) return *this;
  // Checked before the first field is written, so that a throw leaves the old window and normer
  // together.
  vfs_checkRef(
      normerA.simNormerE, vfs_SimNormer::staticClassId(), false,
      "vfs_WindowSimNormer& vfs_WindowSimNormer::operator=( const vfs_WindowSimNormer& normerA )",
      "sim normer");
  minSimE = normerA.minSimE;
  maxSimE = normerA.maxSimE;
  simNormerE = normerA.simNormerE;
  return *this;
}

esm_OutStream& vfs_WindowSimNormer::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "min sim = ", minSimE);
  evc_writeField(outA, "max sim = ", maxSimE);
  evc_writeField(outA, "sim normer = ", simNormerE);
  return outA;
}

esm_InStream& vfs_WindowSimNormer::read(esm_InStream& inA) {
  vfs_WindowSimNormer readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "min sim =", readL.minSimE);
  evc_readField(inA, "max sim =", readL.maxSimE);
  evc_readField(inA, "sim normer =", readL.simNormerE);
  vfs_checkRef(readL.simNormerE, vfs_SimNormer::staticClassId(), false,
               "esm_InStream& vfs_WindowSimNormer::read( esm_InStream& inA )", "sim normer");
  operator=(readL);
  return inA;
}

void vfs_WindowSimNormer::norm(ebs_FloatArr& simArrA) const {
  const vfs_SimNormer* normerL = vfs_as<vfs_SimNormer>(simNormerE);
  if (normerL == nullptr) return;
  // The window and its inverse are computed in long double, and the result is rounded to float
  // once on each way.
  const long double widthL = static_cast<long double>(maxSimE) - minSimE;
  const long double inverseL = 1.0L / widthL;
  ebs_FloatArr windowL;
  ebs_IntArr indexL;
  for (int32 i = 0; i < simArrA.sizeE; ++i) {
    const float xL = simArrA.dataE[i];
    // An empty window (max sim <= min sim) selects nothing, so the infinite inverse of a zero
    // width is never used. NaN fails both comparisons and stays as it is.
    if (xL >= minSimE && xL < maxSimE) {
      windowL.append(static_cast<float>((static_cast<long double>(xL) - minSimE) * inverseL));
      // Remembers where each selected score came from, since the compact window array loses the
      // positions.
      indexL.append(i);
    }
  }
  if (windowL.sizeE == 0) return;
  normerL->norm(windowL);
  // One normalised value per selected score is otherwise read back
  // unchecked; a normer that left fewer would be read past their end.
  const int32 countL = windowL.sizeE < indexL.sizeE ? windowL.sizeE : indexL.sizeE;
  for (int32 i = 0; i < countL; ++i) {
    // With a window of [2, 6), a score of 3 goes in as 0.25; if the normer returns 0.5, 4 * 0.5 +
    // 2 = 4 is written back.
    simArrA.dataE[indexL.dataE[i]] = static_cast<float>(widthL * windowL.dataE[i] + minSimE);
  }
}
