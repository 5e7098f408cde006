/*
 * Supplies the default behaviour of the network interface. Recall, learning and the weighted batch
 * forms throw an error that names the object's own class, so a concrete network overrides the
 * operations it supports. activity() is built on recall(), and the two batch forms without weights
 * forward to the weighted ones with weights from enn_uniformWeights(), so overriding the weighted
 * form serves both. Storage adds a version number after the base header.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {
constexpr int32 netVersionE = 101;
}  // namespace

ebs_FloatArr enn_uniformWeights(int32 countA) {
  ebs_FloatArr weightsL;
  weightsL.size(countA);
  // The test keeps a count of 0 from dividing by zero; the array is then empty. Four samples weigh
  // 0.25 each.
  weightsL.fill(countA > 0 ? 1.0f / countA : 0.0f);
  return weightsL;
}

const ebs_ClassId& enn_Net::staticClassId() { return enn_classIdArr[0x03]; }

ebs_Object& enn_Net::operator=(const ebs_Object& objectA) {
  // Goes on to the virtual overload for networks, which in this base returns without copying
  // anything because the class has no data of its own.
  operator=(ebs_assignable<enn_Net>(
      objectA, "ebs_Object& enn_Net::operator=( const ebs_Object& objectA ): "));
  return *this;
}

esm_OutStream& enn_Net::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), netVersionE, true);
  return outA;
}

esm_InStream& enn_Net::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  // The stored number comes back as an integer, 100 for version 1.00. The old tag must be consumed
  // even though it is dropped, or the derived class would start reading in the middle of it. Its
  // label exists in the text form only.
  if (ebs_version(inA, classId(), netVersionE, true) == 100) {
    if (inA.ascii()) inA.check("tag =");
    ebs_String tagL;
    tagL.read(inA);
  }
  return inA;
}

void enn_Net::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_Error("enn_Net::paint( const egr_Graphics&, int32, int32, int32, int32 ): not "
                  "implemented");
}

void enn_Net::paint(const egr_Graphics&, int32, int32) const {
  throw ert_Error("enn_Net::paint( const egr_Graphics&, int32, int32 ): not implemented");
}

const ebs_FloatArr& enn_Net::recall(const ebs_Object&) const {
  throw ert_Error(
      "const ebs_FloatArr& enn_NetPtr::recall( const ebs_Object& inObjA ) const:\nThis function "
      "is not available in %s",
      classId().nameE);
}

float enn_Net::activity(const ebs_Object& inObjA) const {
  // Virtual call: a network that does not override recall() throws here, before the size test
  // below.
  const ebs_FloatArr& outL = recall(inObjA);
  // Element 0 is otherwise read unchecked; a network of no outputs has
  // none.
  if (outL.sizeE < 1) {
    throw ert_Error("float enn_Net::activity( const ebs_Object& inObjA ) const:\n%s has no output",
                    classId().nameE);
  }
  return outL.dataE[0];
}

float enn_Net::learn(const ebs_Object&, float, const enn_LearnParam&) {
  throw ert_Error("const ebs_FloatArr& enn_Net::learn( ... ) const:\nThis function is not "
                  "available in %s",
                  classId().nameE);
}

const ebs_FloatArr& enn_Net::learn(const ebs_Object&, const ebs_FloatArr&,
                                   const enn_LearnParam&) {
  throw ert_Error("const ebs_FloatArr& enn_Net::learn( ... ) const:\nThis function is not "
                  "available in %s",
                  classId().nameE);
}

float enn_Net::batchLearn(const ebs_Object&, const ebs_FloatArr&, const ebs_FloatArr&,
                          const enn_LearnParam&) {
  throw ert_Error(
      "float enn_Net::batchLearn( const ebs_Object& inObjA, const ebs_FloatArr& "
      "refActivityArrA, const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA "
      "):\nFunction is not available in %s",
      classId().nameE);
}

float enn_Net::batchLearn(const ebs_Object&, const ebs_FloatArrArr&, const ebs_FloatArr&,
                          const enn_LearnParam&) {
  throw ert_Error(
      "float enn_Net::batchLearn( const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA, "
      "const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA ):\nFunction is not "
      "available in %s",
      classId().nameE);
}

float enn_Net::batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                          const enn_LearnParam& learnParamA) {
  // The temporary weights live until the call returns, so an override may use the reference during
  // the call but must not keep it.
  return batchLearn(inObjA, refActivityArrA, enn_uniformWeights(refActivityArrA.sizeE),
                    learnParamA);
}

float enn_Net::batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                          const enn_LearnParam& learnParamA) {
  return batchLearn(inObjA, refArrArrA, enn_uniformWeights(refArrArrA.sizeE), learnParamA);
}
