/*
 * Supplies the shared part of the window features: conversion from general objects, assignment and
 * comparison by class, and fallbacks for optional operations. The sample and plain patch forms of
 * activity both end in the pure virtual form that takes mean and inverse deviation, so a derived
 * class implements the rating once. Operations without a general answer throw and name the
 * object's actual class.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_sample.h"

const ebs_ClassId& vpf_Feature::staticClassId() { return vpf_classIdArr[0x01]; }

const vpf_Feature* vpf_asFeature(const ebs_Object* objectA) {
  if (objectA == nullptr || !objectA->classId().isDerivedFrom(vpf_Feature::staticClassId())) {
    return nullptr;
  }
  return dynamic_cast<const vpf_Feature*>(objectA);
}

const vpf_Feature* vpf_firstFeature(const ebs_Object* objectA) {
  // An empty collection gives null. Later elements are not looked at, even when the first is no
  // feature.
  if (const auto* collL = dynamic_cast<const ebs_ObjectCollection*>(objectA)) {
    return collL->size() > 0 ? vpf_asFeature((*collL)[0]) : nullptr;
  }
  return vpf_asFeature(objectA);
}

ebs_Object& vpf_Feature::operator=(const ebs_Object& objectA) {
  // The typed overload is virtual. A derived class that routes it back to the ebs_Object form must
  // override that form too, or the two call each other endlessly.
  return operator=(ebs_assignable<vpf_Feature>(
      objectA, "ebs_Object& vpf_Feature::operator=( const ebs_Object& objectA ) : "));
}

bool vpf_Feature::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

const egp_SpatialGraph& vpf_Feature::graph() const {
  vpf_throw("const egp_SpatialGraph& vpf_Feature::graph() const",
            "function is not implemented in %s", classId().nameE);
}

float vpf_Feature::activity(const vpf_Sample& sampleA) const {
  // A sample smaller than the patch would be read past its end.
  const int64 neededL = static_cast<int64>(patchWidth()) * patchHeight();
  // The product is 64 bits wide since two int32 sides can exceed 32 bits: 50000 x 50000 is
  // 2500000000. A negative product is refused too.
  if (neededL < 0 || sampleA.dataE.size() < neededL) {
    vpf_throw("float vpf_Feature::activity( const vpf_Sample& sampleA ) const",
              "sample of %i pixels is smaller than the %i x %i patch", sampleA.dataE.size(),
              patchWidth(), patchHeight());
  }
  return activity(sampleA.dataE.dataE, patchWidth(), sampleA.avgE, sampleA.invDevE);
}

// No buffer size is passed, so the caller must ensure that patchHeight rows, imageWidthA apart,
// are readable.
float vpf_Feature::activity(const uint8* patchA, int32 imageWidthA) const {
  float avgL = 0;
  float invDevL = 0;
  vpf_patchStatistics(patchA, imageWidthA, patchWidth(), patchHeight(), avgL, invDevL);
  return activity(patchA, imageWidthA, avgL, invDevL);
}

float vpf_Feature::activity(const uint32*, int32, float) const {
  vpf_throw("float vpf_Feature::activity( const uint32* iPatchA, int32 iWidthA, float invDevA ) const",
            "function is not implemented in '%s'", classId().nameE);
}

void vpf_Feature::rotateRight90() {
  vpf_throw("void vpf_Feature::rotateRight90()", "Function is not implemented in %s",
            classId().nameE);
}

void vpf_Feature::rotateLeft90() {
  vpf_throw("void vpf_Feature::rotateLeft90()", "Function is not implemented in %s",
            classId().nameE);
}

void vpf_Feature::mirrorX() {
  vpf_throw("void vpf_Feature::mirrorX()", "Function is not implemented in %s", classId().nameE);
}

void vpf_Feature::mirrorY() {
  vpf_throw("void vpf_Feature::mirrorY()", "Function is not implemented in %s", classId().nameE);
}
