/*
 * Checks, writes and reads the part that learning-parameter classes share. The class adds no data
 * of its own, so write and read handle only the ebs_Object form followed by one version line, and
 * must keep that same order.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_learnparam.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

namespace {
constexpr int32 learnParamVersionE = 100;
}  // namespace

const ebs_ClassId& enn_LearnParam::staticClassId() { return enn_classIdArr[0x04]; }

ebs_Object& enn_LearnParam::operator=(const ebs_Object& objectA) {
  // Only the class check matters here; the converted reference is dropped because there is no
  // field to copy.
  ebs_assignable<enn_LearnParam>(
      objectA, "ebs_Object& enn_LearnParam::operator=( const ebs_Object& objectA ): ");
  return *this;
}

esm_OutStream& enn_LearnParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeVersionLine(outA, staticClassId(), learnParamVersionE);
  return outA;
}

esm_InStream& enn_LearnParam::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readVersionLine(inA, staticClassId(), learnParamVersionE);
  return inA;
}
