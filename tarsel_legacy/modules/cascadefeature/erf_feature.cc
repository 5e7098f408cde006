/*
 * Supplies the fallback behaviour of the two feature interfaces: optional queries throw, and
 * assignment checks the class but copies nothing. A derived class replaces the queries it can
 * answer; a call to one it leaves out arrives here and ends in the shared throwing helper, which
 * reports the object's run-time class through the virtual classId. No state is kept beyond the
 * class records.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

void erf_notAvailable(const char* signatureA, const ebs_Object& objectA, const char* tailA) {
  throw ert_Error("%s:\nFunction is not available in %s%s", signatureA,
                  objectA.classId().nameE, tailA);
}

const ebs_ClassId& erf_Feature::staticClassId() { return erf_classIdArr[0x01]; }

// Two erf_DbfSet objects with different boxes or weights therefore compare equal.
bool erf_Feature::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == classId().idE;
}

erf_Feature& erf_Feature::operator=(const erf_Feature&) { return *this; }

ebs_Object& erf_Feature::operator=(const ebs_Object& objectA) {
  // The qualified call bypasses virtual dispatch, so no derived typed assignment runs; the class
  // check is the only effect.
  return erf_Feature::operator=(ebs_assignable<erf_Feature>(
      objectA, "ebs_Object& erf_Feature::operator=( const ebs_Object& objectA ) : "));
}

ebs_Object& erf_ScanFeature::operator=(const ebs_Object& objectA) {
  return erf_ScanFeature::operator=(ebs_assignable<erf_ScanFeature>(
      objectA, "ebs_Object& erf_ScanFeature::operator=( const ebs_Object& objectA ) : "));
}

// No return statement is needed because the helper is declared noreturn.
const ege_Cluster2D& erf_Feature::refCluster() const {
  erf_notAvailable("const ege_Cluster2D& erf_Feature::refCluster() const", *this);
}

const ebs_IntArr& erf_Feature::refIdArr() const {
  erf_notAvailable("const ebs_IntArr& erf_Feature::refIdArr() const", *this);
}

int32 erf_Feature::patchWidth() const {
  erf_notAvailable("int32 erf_Feature::patchWidth() const", *this);
}

int32 erf_Feature::patchHeight() const {
  erf_notAvailable("int32 erf_Feature::patchHeight() const", *this);
}

void erf_Feature::paint(eim_FloatImage&) const {
  erf_notAvailable("void erf_Feature::paint( eim_FloatImage& ) const", *this);
}

float erf_Feature::activity(const eim_IntImage&, float) const {
  erf_notAvailable("float erf_Feature::activity( const eim_IntImage& patchA, float scaleA ) const",
                   *this, "\n");
}

// Orientation 0 throws as well: there is no fallback to the form without flags, so a class must
// override this one to be evaluated oriented.
float erf_Feature::activity(const eim_IntImage&, int32, int32, float, uint32) const {
  erf_notAvailable(
      "float erf_Feature::activity( const eim_IntImage& imageA, int32 xA, int32 yA, float "
      "scaleA, uint32 mirrorA ) const",
      *this, "\n");
}

const ebs_ClassId& erf_ScanFeature::staticClassId() { return erf_classIdArr[0x02]; }

void erf_ScanFeature::paint(eim_FloatImage&) const {
  erf_notAvailable("void erf_ScanFeature::paint( eim_FloatImage& imageA ) const", *this);
}

erf_ScanFeature& erf_ScanFeature::operator=(const erf_ScanFeature&) { return *this; }

const erf_ScanParam& erf_ScanFeature::preferredScanParam() const {
  erf_notAvailable("const erf_ScanParam& erf_ScanFeature::preferredScanParam() const", *this);
}
