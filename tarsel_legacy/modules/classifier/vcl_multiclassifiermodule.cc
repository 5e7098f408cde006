/*
 * Runs the attached classifier on a data carrier and stores the results there, with class indices
 * turned into class types. inProcess fetches the image and graph, lets the classifier fill the
 * values, winner and class value, and then updates the carrier. classType does the translation
 * both for the stored items and for the "get class type" command. The attached object is fetched
 * through classifier(), which tests its class before casting. The commands that return an int32
 * share one result field, so a later command overwrites an earlier answer.
 */
#include "tarsel_legacy/modules/classifier/vcl_multiclassifiermodule.h"

#include <cfloat>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intassoc.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/classifier/vcl_getimagegraph.h"
#include "tarsel_legacy/modules/classifier/vcl_multiclassifier.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// Handed to classifier() and vclMultiModuleIndex, so that errors raised while a command runs name
// execute as their place.
constexpr const char* vclMultiModuleExecuteSignature =
    "const void* vcl_MultiClassifierModule::execute( const ebs_String& commandA, const void* "
    "argPtrA )";
// What the commands give without a classifier: the empty string, which
// also reads as the int32 0.
constexpr char vclMultiModuleNone[sizeof(int32)] = {};

// The class index an argument points to; a null argument is refused.
int32 vclMultiModuleIndex(const void* argPtrA) {
  // execute calls this only once it has a classifier, so a module without one gives its empty
  // answer even for a null argument.
  if (argPtrA == nullptr) throw ert_Error("%s:\nargument missing", vclMultiModuleExecuteSignature);
  return *static_cast<const int32*>(argPtrA);
}

}  // namespace

const ebs_ClassId& vcl_MultiClassifierModule::staticClassId() { return vcl_classIdArr[0x04]; }

ebs_Object& vcl_MultiClassifierModule::operator=(const ebs_Object& objectA) {
  const vcl_MultiClassifierModule& sourceL = ebs_assignable<vcl_MultiClassifierModule>(
      objectA, "ebs_Object& vcl_MultiClassifierModule::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The class name is needed: a plain operator= on an epi_Module would pick this class's override,
  // which calls back into this function without end.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  classifierE = sourceL.classifierE;
  classTypeAssocE = sourceL.classTypeAssocE;
  passColorImageE = sourceL.passColorImageE;
  classValueDcrIdE = sourceL.classValueDcrIdE;
  return *this;
}

esm_OutStream& vcl_MultiClassifierModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  // read takes the version and the fields in this same order, so a change here needs the matching
  // change there.
  ebs_version(outA, staticClassId(), 100, true);
  evc_writeField(outA, "classifier =       ", classifierE);
  evc_writeField(outA, "class type assoc = ", classTypeAssocE);
  evc_writeField(outA, "pass color image = ", passColorImageE);
  evc_writeField(outA, "class value dcr id = ", classValueDcrIdE);
  return outA;
}

esm_InStream& vcl_MultiClassifierModule::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vcl_MultiClassifierModule::read( esm_InStream& inA )";
  // Reading fills a copy, so a throw half-way leaves this module's fields alone. The copy also
  // supplies the present value where the optional last line is missing: an id of 5 stays 5.
  vcl_MultiClassifierModule readL(*this);
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), 100, true);
  evc_readField(inA, "classifier =", readL.classifierE);
  evc_readField(inA, "class type assoc =", readL.classTypeAssocE);
  evc_readField(inA, "pass color image =", readL.passColorImageE);
  // In binary form the id is always read, as a number; only the text form may omit it or give a
  // name.
  if (!inA.ascii()) {
    inA.read(readL.classValueDcrIdE);
  } else if (inA.match("class value dcr id =")) {
    esm_skipBlanks(inA);
    // A leading quote marks a name, which epi_dcrId turns into its number. Only the number is
    // kept, so write never gives the name back.
    if (inA.lookAhead("\"")) {
      ebs_String nameL;
      nameL.read(inA);
      readL.classValueDcrIdE = static_cast<int32>(epi_dcrId(nameL.cStr()));
    } else {
      inA.read(readL.classValueDcrIdE);
    }
  }
  // The stored assoc is otherwise taken as it comes, while classType looks
  // tags up in it as an ebs_IntAssoc: another class would be cast to one.
  if (!readL.classTypeAssocE.empty() &&
      !readL.classTypeAssocE.ptrE->isA(ebs_IntAssoc::staticClassId())) {
    throw ert_Error("%s:\ninvalid class type assoc (%s)", signatureL,
                    readL.classTypeAssocE.ptrE->classId().nameE);
  }
  // Reached only when all fields are read and the assoc has passed its check. The cast picks the
  // ebs_Object overload, which copies the module part and the four fields but not resultE.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

// What a missing classifier means is left to the callers: inProcess and classType throw, while
// execute answers with null or an empty result.
const vcl_MultiClassifier* vcl_MultiClassifierModule::classifier(const char* signatureA) const {
  if (classifierE.empty()) return nullptr;
  // classifierE can hold other object classes and read does not test it, so the check that makes
  // the cast below valid is done at each use.
  if (!classifierE.ptrE->isA(vcl_MultiClassifier::staticClassId())) {
    throw ert_Error("%s:\nincorrect classifier attached (%s); must be vcl_MultiClassifier",
                    signatureA, classifierE.ptrE->classId().nameE);
  }
  return static_cast<const vcl_MultiClassifier*>(classifierE.ptrE.get());
}

int32 vcl_MultiClassifierModule::classType(int32 classIdxA) const {
  const char* signatureL = "int32 vcl_MultiClassifierModule::classType( int32 classIdxA ) const";
  // Without an assoc neither the range nor the classifier is looked at: index 2 gives 2 + 32768 =
  // 32770 even on a module with no classifier.
  if (classTypeAssocE.empty()) return classIdxA + 0x8000;
  // The range test asks the classifier; a module without one has no
  // classes to test against.
  const vcl_MultiClassifier* classifierL = classifier(signatureL);
  if (classifierL == nullptr) throw ert_Error("%s:\ndetector is missing", signatureL);
  const int32 classesL = classifierL->classes();
  if (classIdxA < 0 || classIdxA >= classesL) {
    throw ert_Error("%s:\nindex (%i) out of range [0,%i]", signatureL, classIdxA, classesL - 1);
  }
  int32 keyL = 0;
  const ebs_IntAssoc& assocL = static_cast<const ebs_IntAssoc&>(*classTypeAssocE.ptrE);
  // A tag that the assoc lacks falls through to the offset. With only "wide" stored under key 2,
  // the tags narrow, wide and round give 32768, 2 and 32770.
  if (assocL.find(ebs_String(classifierL->tag(classIdxA)), keyL)) return keyL;
  return classIdxA + 0x8000;
}

void vcl_MultiClassifierModule::inProcess() const {
  const char* signatureL = "void vcl_MultiClassifierModule::inProcess() const";
  const vcl_MultiClassifier* classifierL = classifier(signatureL);
  if (classifierL == nullptr) throw ert_Error("%s:\ndetector is missing", signatureL);
  ebs_ObjectPtr imagePtrL;
  ebs_ObjectPtr graphPtrL;
  vcl_getImageGraph(dcrE, imagePtrL, graphPtrL, passColorImageE);
  ebs_FloatArr valueArrL;
  // These start values mean "not set". A classifier that leaves them untouched has no winner or no
  // class value, and the matching item is then not stored.
  int32 classIdxL = -1;
  float classValueL = -FLT_MAX;
  const float confidenceL =
      classifierL->process(static_cast<const eim_Image&>(*imagePtrL),
                           static_cast<const egp_SpatialGraph&>(*graphPtrL), valueArrL, &classIdxL,
                           &classValueL);
  // Old results are removed only after the classifier has returned, so a throw from it leaves them
  // in place. Removing them without condition keeps a run with no winner or class value from
  // showing stale ones.
  dcrE.remove(epi_CLASS_VALUE);
  dcrE.remove(epi_CLASS_TYPE);
  dcrE.remove(0x20E);
  if (classValueL != -FLT_MAX) {
    dcrE.set(epi_CLASS_VALUE, ebs_FloatObj(classValueL));
    // A negative id, such as the default -1, means that no second copy of the class value is
    // wanted.
    if (classValueDcrIdE >= 0) {
      dcrE.set(static_cast<uint32>(classValueDcrIdE), ebs_FloatObj(classValueL));
    }
  }
  if (classIdxL != -1) dcrE.set(epi_CLASS_TYPE, ebs_IntObj(classType(classIdxL)));
  // An item of another class under the id is replaced like a missing one:
  // it would otherwise be filled as a set.
  if (!dcrE.isId(epi_CLASS_INFO) || !dcrE.get(epi_CLASS_INFO).isA(ebs_ObjectSet::staticClassId())) {
    dcrE.set(epi_CLASS_INFO, ebs_ObjectSet());
  }
  // The set is filled in place, not rebuilt, so entries under keys that this run does not set stay
  // as they were.
  ebs_ObjectSet& infoL = static_cast<ebs_ObjectSet&>(dcrE.get(epi_CLASS_INFO));
  // The key is the class type, not the index i, so a reader of the set must translate an index
  // with classType first.
  for (int32 i = 0; i < valueArrL.sizeE; ++i) infoL.set(classType(i), ebs_FloatObj(valueArrL.dataE[i]));
  dcrE.confidence(confidenceL);
}

void* vcl_MultiClassifierModule::execute(const ebs_String& commandA, void* argPtrA) {
  const bool numberL = commandA == "get number of classes";
  const bool tagL = commandA == "get class tag";
  const bool typeL = commandA == "get class type";
  // Other commands go to the base module before the classifier is fetched, so an attached object
  // of the wrong class does not stop them here.
  if (!numberL && !tagL && !typeL) return epi_Module::execute(commandA, argPtrA);
  const vcl_MultiClassifier* classifierL = classifier(vclMultiModuleExecuteSignature);
  if (numberL) {
    if (classifierL == nullptr) return nullptr;
    // The answer lives in the module: the caller must read it before the next number or type
    // command and while the module exists.
    resultE = classifierL->classes();
    return &resultE;
  }
  if (classifierL == nullptr) return const_cast<char*>(vclMultiModuleNone);
  const int32 indexL = vclMultiModuleIndex(argPtrA);
  // The pointer comes straight from the classifier, which also does its own range check; the cast
  // only fits the return type.
  if (tagL) return const_cast<char*>(classifierL->tag(indexL));
  resultE = classType(indexL);
  return &resultE;
}

// Names the same three commands that execute tests, so a new command must be added in both places.
bool vcl_MultiClassifierModule::canExecute(const ebs_String& commandA) const {
  return commandA == "get number of classes" || commandA == "get class tag" ||
         commandA == "get class type";
}
