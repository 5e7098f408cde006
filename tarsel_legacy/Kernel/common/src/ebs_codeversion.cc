/*
 * Compares, assigns and stores a record of four integers and a tag. write() and read() mirror each
 * other: the base object part, a form version, then the numbers and the tag, with labels used only
 * when the stream is in text form. Both walk parallel arrays of labels and fields, so a change of
 * order in one method has to be made in the other as well.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_codeversion.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

namespace {
constexpr int32 codeVersionFormE = 100;
}  // namespace

const ebs_ClassId& ebs_CodeVersion::staticClassId() { return ebs_classIdArr[0x22]; }

ebs_Object& ebs_CodeVersion::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ebs_CodeVersion>(
      objectA, "ebs_Object& ebs_CodeVersion::operator=( const ebs_Object& objectA ): "));
  return *this;
}

// An object of another class compares unequal instead of raising an error.
bool ebs_CodeVersion::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const ebs_CodeVersion* otherL = dynamic_cast<const ebs_CodeVersion*>(&objectA);
  return otherL != nullptr && majorE == otherL->majorE && minorE == otherL->minorE &&
         updateE == otherL->updateE && buildE == otherL->buildE &&
         tagE == otherL->tagE;
}

esm_OutStream& ebs_CodeVersion::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), codeVersionFormE, false);
  // Padded to nine characters each, so that the four values line up in text.
  const char* labelsL[] = {"major =  ", "minor =  ", "update = ", "build =  "};
  const int32 valuesL[] = {majorE, minorE, updateE, buildE};
  for (int32 i = 0; i < 4; ++i) {
    if (outA.ascii()) outA.write(labelsL[i]);
    outA.write(valuesL[i]);
    if (outA.ascii()) outA.write("\n");
  }
  if (outA.ascii()) outA.write("tag = ");
  tagE.write(outA);
  if (outA.ascii()) outA.write("\n");
  return outA;
}

esm_InStream& ebs_CodeVersion::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), codeVersionFormE, false);
  const char* labelsL[] = {"major =", "minor =", "update =", "build ="};
  // Pointers in the order of valuesL in write(), so that the loop fills the members directly.
  int32* valuesL[] = {&majorE, &minorE, &updateE, &buildE};
  for (int32 i = 0; i < 4; ++i) {
    if (inA.ascii()) inA.check(labelsL[i]);
    inA.read(*valuesL[i]);
  }
  if (inA.ascii()) inA.check("tag =");
  tagE.read(inA);
  return inA;
}
