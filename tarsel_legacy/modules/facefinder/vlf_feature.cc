/*
 * Supplies the base behaviour of a feature: optional operations throw an error naming the object's
 * own class, and the convenience overloads of evaluate() and test() lead to the one evaluate() a
 * concrete class must write. A derived class overrides what it supports; transRange(), for
 * example, works once specs() is overridden. Also here are the checked step from an object
 * reference to a feature and the count that bounds how deeply features are read inside one
 * another.
 */
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

namespace {

constexpr int32 vlfFeatureMaxNesting = 256;
// One count per thread, so reads running in parallel neither add up nor need a lock.
thread_local int32 vlfFeatureNesting = 0;

// classId() is virtual, so the message names the derived class and not the base.
[[noreturn]] void vlfFeatureNotAvailable(const char* signatureA, const char* wordA,
                                         const ebs_Object& objectA) {
  throw ert_Error("%s:\n%s is not available in %s", signatureA, wordA, objectA.classId().nameE);
}

}  // namespace

// Features are read inline, one inside the other, without a bound: a stream
// of nested headers would read until the stack runs out.
vlf_NestingGuard::vlf_NestingGuard(const char* signatureA) {
  // Tested before counting: a constructor that throws gets no destructor call, so the count must
  // still be unchanged here. Counts 0 to 255 pass, which allows 256 live guards.
  if (vlfFeatureNesting >= vlfFeatureMaxNesting) {
    throw ert_Error("%s:\nfeatures nested deeper than %i", signatureA, vlfFeatureMaxNesting);
  }
  ++vlfFeatureNesting;
}

// Also runs while an exception unwinds a failed read, so the count returns to where it was.
vlf_NestingGuard::~vlf_NestingGuard() { --vlfFeatureNesting; }

// Both the class record and the C++ type have to say vlf_Feature. The result is a plain pointer
// that adds no reference, so the object must stay held elsewhere while it is used.
vlf_Feature* vlf_featureOf(const ebs_ObjectRef& refA, const char* signatureA, const char* whatA) {
  ebs_Object* objectL = refA.ptrE.get();
  if (objectL == nullptr) return nullptr;
  vlf_Feature* featureL = objectL->classId().isDerivedFrom(vlf_Feature::staticClassId())
                              ? dynamic_cast<vlf_Feature*>(objectL)
                              : nullptr;
  if (featureL == nullptr) {
    throw ert_Error("%s:\n%s is no vlf_Feature (%s)", signatureA, whatA,
                    objectL->classId().nameE);
  }
  return featureL;
}

const ebs_ClassId& vlf_Feature::staticClassId() { return vlf_classIdArr[0x01]; }

// The qualified call bypasses virtual dispatch and reaches the base's own assignment, which
// changes nothing.
ebs_Object& vlf_Feature::operator=(const ebs_Object& objectA) {
  return vlf_Feature::operator=(ebs_assignable<vlf_Feature>(
      objectA, "ebs_Object& vlf_Feature::operator=( const ebs_Object& objectA ) : "));
}

bool vlf_Feature::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

vlf_Feature& vlf_Feature::operator=(const vlf_Feature&) { return *this; }

// A deviation of 1.25 gives floor(2.5) = 2.
int32 vlf_Feature::transRange() const {
  // A stored deviation may be anything, and converting NaN or a huge floor
  // to int32 is undefined: NaN gives 0, huge ones the int32 limits.
  return vlf_saturatedInt(std::floor(2.0f * specs().transDevE));
}

int32 vlf_Feature::atoms() const {
  vlfFeatureNotAvailable("int32 vlf_Feature::atoms() const", "function", *this);
}

int32 vlf_Feature::stages() const {
  vlfFeatureNotAvailable("int32 vlf_Feature::stages() const", "function", *this);
}

void vlf_Feature::activeStages(int32) {
  vlfFeatureNotAvailable("void vlf_Feature::activeStages( int32 stagesA )", "Function", *this);
}

int32 vlf_Feature::activeStages() const {
  vlfFeatureNotAvailable("int32 vlf_Feature::activeStages() const", "function", *this);
}

float vlf_Feature::fpr(int32) const {
  vlfFeatureNotAvailable("float vlf_Feature::fpr( int32 stagesA ) const", "function", *this);
}

void vlf_Feature::specs(const vlf_Specs&) {
  throw ert_Error("void vlf_Feature::specs( const vlf_Specs& specsA ) const:\ncannot set specs in %s",
                  classId().nameE);
}

const vlf_Specs& vlf_Feature::specs() const {
  vlfFeatureNotAvailable("const vlf_Specs& vlf_Feature::specs() const", "function", *this);
}

int32 vlf_Feature::patchWidth() const {
  vlfFeatureNotAvailable("virtual int32 vlf_Feature::patchWidth() const", "Function", *this);
}

int32 vlf_Feature::patchHeight() const {
  vlfFeatureNotAvailable("virtual int32 vlf_Feature::patchHeight() const", "Function", *this);
}

void vlf_Feature::resetActiveStages() {
  vlfFeatureNotAvailable("void vlf_Feature::resetActiveStages()", "Function", *this);
}

void vlf_Feature::checkIntegrity() const {
  vlfFeatureNotAvailable("void vlf_Feature::checkIntegrity() const", "Function", *this);
}

// Lands in the derived class's evaluate() through virtual dispatch; a class that can use the
// inverse deviation overrides this overload.
int32 vlf_Feature::evaluate(const vlf_Patch& patchA, float, vlf_Opinion& opinionA) const {
  return evaluate(patchA, opinionA);
}

int32 vlf_Feature::test(const vlf_Patch& patchA, float) const { return test(patchA); }

// The opinion is local, so its confidence and stage are lost and the status alone is returned.
int32 vlf_Feature::test(const vlf_Patch& patchA) const {
  vlf_Opinion opinionL;
  return evaluate(patchA, opinionL);
}
