/*
 * Takes a face from the data carrier dcrE, has the attached classifier score it and puts the score
 * back into the same carrier. The tag query in execute uses the classifier too, without touching
 * the carrier. Both paths first go through vclBinModuleClassifier, so a missing or unsuitable
 * attachment ends in an error before it is used.
 */
#include "tarsel_legacy/modules/classifier/vcl_binclassifiermodule.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifier.h"
#include "tarsel_legacy/modules/classifier/vcl_getimagegraph.h"

namespace {

constexpr const char* vclBinModuleExecuteSignature =
    "const void* vcl_BinClassifierModule::execute( const ebs_String& commandA, const void* "
    "argPtrA )";

// The classifier, checked: "detector is missing" and the wrong class.
const vcl_BinClassifier& vclBinModuleClassifier(const ebs_ObjectRef& refA,
                                                const char* signatureA) {
  // The empty test comes first because the class test below dereferences ptrE; the class test in
  // turn is what justifies the static_cast.
  if (refA.empty()) throw ert_Error("%s:\ndetector is missing", signatureA);
  if (!refA.ptrE->isA(vcl_BinClassifier::staticClassId())) {
    throw ert_Error("%s:\nincorrect classifier attached (%s); must be vcl_BinClassifier",
                    signatureA, refA.ptrE->classId().nameE);
  }
  return static_cast<const vcl_BinClassifier&>(*refA.ptrE);
}

}  // namespace

const ebs_ClassId& vcl_BinClassifierModule::staticClassId() { return vcl_classIdArr[0x02]; }

ebs_Object& vcl_BinClassifierModule::operator=(const ebs_Object& objectA) {
  const vcl_BinClassifierModule& sourceL = ebs_assignable<vcl_BinClassifierModule>(
      objectA, "ebs_Object& vcl_BinClassifierModule::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The qualified name calls the base version directly. An unqualified call would reach this
  // class's override, which leads back here without end.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  classifierE = sourceL.classifierE;
  passColorImageE = sourceL.passColorImageE;
  return *this;
}

esm_OutStream& vcl_BinClassifierModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), 100, true);
  evc_writeField(outA, "classifier =       ", classifierE);
  evc_writeField(outA, "pass color image = ", passColorImageE);
  return outA;
}

esm_InStream& vcl_BinClassifierModule::read(esm_InStream& inA) {
  // Starting from a copy of this module, not a default one, is what lets passColorImageE keep its
  // value when its label is absent. The fields reach this object only after all reads have
  // succeeded.
  vcl_BinClassifierModule readL(*this);
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), 100, true);
  evc_readField(inA, "classifier =", readL.classifierE);
  // A binary stream is read without looking for the label; in text the value is read only if the
  // label matches.
  if (!inA.ascii() || inA.match("pass color image =")) inA.read(readL.passColorImageE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

void vcl_BinClassifierModule::inProcess() const {
  const char* signatureL = "void vcl_BinClassifierModule::inProcess() const";
  const vcl_BinClassifier& classifierL = vclBinModuleClassifier(classifierE, signatureL);
  // These two pointers keep the image and the graph alive until the classifier has finished with
  // them.
  ebs_ObjectPtr imagePtrL;
  ebs_ObjectPtr graphPtrL;
  vcl_getImageGraph(dcrE, imagePtrL, graphPtrL, passColorImageE);
  // The casts rest on vcl_getImageGraph, which either has the carrier check its items or creates
  // the objects itself.
  const float scoreL = classifierL.process(static_cast<eim_Image&>(*imagePtrL),
                                           static_cast<const egp_SpatialGraph&>(*graphPtrL));
  dcrE.confidence(scoreL);
}

void* vcl_BinClassifierModule::execute(const ebs_String& commandA, void* argPtrA) {
  if (commandA == "get class tag") {
    // The argument acts as an index, and a single classifier has only index 0: a pointer to 1
    // throws.
    if (argPtrA != nullptr && *static_cast<const int32*>(argPtrA) != 0) {
      throw ert_Error("%s:\nindex out of range", vclBinModuleExecuteSignature);
    }
    // A module without a classifier has no tag to give.
    const vcl_BinClassifier& classifierL =
        vclBinModuleClassifier(classifierE, vclBinModuleExecuteSignature);
    // The const is dropped only to fit the void* result; callers must treat the text as read-only.
    return const_cast<char*>(classifierL.tag());
  }
  return epi_Module::execute(commandA, argPtrA);
}

bool vcl_BinClassifierModule::canExecute(const ebs_String& commandA) const {
  return commandA == "get class tag";
}
