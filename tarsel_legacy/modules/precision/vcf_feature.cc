/*
 * Supplies the defaults shared by the precision detector's features. Queries and settings that a
 * feature type does not provide throw an error naming its class. The test and evaluate overloads
 * forward to simpler ones and end at the evaluate that takes a patch and an opinion, so a type
 * without a quick test is judged by its full evaluation.
 */
#include "tarsel_legacy/modules/precision/vcf_feature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

namespace {

// Being noreturn, it lets callers with a result type end without a return statement.
[[noreturn]] void vcfFeatureNotAvailable(const char* signatureA, const char* wordA,
                                         const ebs_Object& objectA) {
  throw ert_Error("%s:\n%s is not available in %s", signatureA, wordA, objectA.classId().nameE);
}

}  // namespace

// Null is passed back as null and not reported, so callers that need an object must test for it.
// An object must satisfy both the class table and the C++ type; failing either gives the same
// error.
vcf_Feature* vcf_featureOf(ebs_Object* objectA, const char* signatureA) {
  if (objectA == nullptr) return nullptr;
  vcf_Feature* featureL = objectA->classId().isDerivedFrom(vcf_Feature::staticClassId())
                              ? dynamic_cast<vcf_Feature*>(objectA)
                              : nullptr;
  if (featureL == nullptr) {
    throw ert_Error("%s:\ninvalid feature (%s); must inherit vcf_Feature", signatureA,
                    objectA->classId().nameE);
  }
  return featureL;
}

const ebs_ClassId& vcf_Feature::staticClassId() { return vcf_classIdArr[0x06]; }

ebs_Object& vcf_Feature::operator=(const ebs_Object& objectA) {
  return vcf_Feature::operator=(ebs_assignable<vcf_Feature>(
      objectA, "ebs_Object& vcf_Feature::operator=( const ebs_Object& objectA ) : "));
}

// Compares the kind only: any object whose class derives from vcf_Feature counts as equal,
// whatever its data.
bool vcf_Feature::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

// Copies nothing; derived types have to copy their own fields.
vcf_Feature& vcf_Feature::operator=(const vcf_Feature&) { return *this; }

// Twice the translation deviation, rounded down: 1.3 gives 2, while 0.4 gives 0, so callers must
// be ready for a step of 0.
int32 vcf_Feature::step() const {
  // A stored deviation may be anything, and converting NaN or a huge floor
  // to int32 is undefined: NaN gives 0, huge ones the int32 limits.
  return vlf_saturatedInt(std::floor(2.0f * specs().transDevE));
}

int32 vcf_Feature::atoms() const {
  vcfFeatureNotAvailable("int32 vcf_Feature::atoms() const", "function", *this);
}

int32 vcf_Feature::stages() const {
  vcfFeatureNotAvailable("int32 vcf_Feature::stages() const", "function", *this);
}

void vcf_Feature::activeStages(int32) {
  vcfFeatureNotAvailable("void vcf_Feature::activeStages( int32 stagesA )", "Function", *this);
}

int32 vcf_Feature::activeStages() const {
  vcfFeatureNotAvailable("int32 vcf_Feature::activeStages() const", "function", *this);
}

float vcf_Feature::fpr(int32) const {
  vcfFeatureNotAvailable("float vcf_Feature::fpr( int32 stagesA ) const", "function", *this);
}

void vcf_Feature::specs(const vcf_Specs&) {
  throw ert_Error("void vcf_Feature::specs( const vcf_Specs& specsA ):\ncannot set specs in %s",
                  classId().nameE);
}

const vcf_Specs& vcf_Feature::specs() const {
  vcfFeatureNotAvailable("const vcf_Specs& vcf_Feature::specs() const", "function", *this);
}

void vcf_Feature::resetActiveStages() {
  vcfFeatureNotAvailable("void vcf_Feature::resetActiveStages()", "Function", *this);
}

void vcf_Feature::checkIntegrity() const {
  vcfFeatureNotAvailable("void vcf_Feature::checkIntegrity() const", "Function", *this);
}

// Drops the inverse deviation, for features that judge a patch without a contrast factor.
int32 vcf_Feature::evaluate(const vcf_Patch& patchA, float, vcf_Opinion& opinionA) const {
  return evaluate(patchA, opinionA);
}

int32 vcf_Feature::test(const vcf_Patch& patchA, float) const { return test(patchA); }

// The opinion is scratch space here; only the returned value reaches the caller, and
// vcf_ChannelArr::evaluate takes 0 or more as a pass.
int32 vcf_Feature::test(const vcf_Patch& patchA) const {
  vcf_Opinion opinionL;
  return evaluate(patchA, opinionL);
}
