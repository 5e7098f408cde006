// The common part of every bit-feature variant: the generic assignment, the
// class id, the stored form (version |VersionA| without label, then the
// labelled fields of Derived::fields(), read into a copy that replaces the
// fields only when Derived::inconsistentField() finds nothing) and the patch
// size. Derived holds patchWidthE and patchHeightE and its typed assignment.
#ifndef TARSEL_BITFEATURE_VBF_FEATUREVARIANT_H_
#define TARSEL_BITFEATURE_VBF_FEATUREVARIANT_H_

#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

template <class Derived, int32 VersionA>
class vbf_FeatureVariant : public vbf_Feature {
 public:
  // The class itself or derived, else "ebs_Object& <class>::operator=(
  // const ebs_Object& objectA ) : cannot convert class ...".
  ebs_Object& operator=(const ebs_Object& objectA) override { return vbf_assignObject(self(), objectA); }
  const ebs_ClassId& classId() const override { return Derived::staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override {
    vbf_writeFeature(outA, self(), VersionA);
    return outA;
  }
  // Data that do not fit the patch throw "inconsistent feature data
  // (<field>)"; the fields are then as they were.
  esm_InStream& read(esm_InStream& inA) override {
    vbf_readFeature(inA, self(), VersionA);
    return inA;
  }
  // The stored patch size (composite features derive theirs).
  int32 patchWidth() const override {
    if constexpr (requires(const Derived& featureA) { featureA.patchWidthE; }) {
      return self().patchWidthE;
    } else {
      return 0;
    }
  }
  int32 patchHeight() const override {
    if constexpr (requires(const Derived& featureA) { featureA.patchHeightE; }) {
      return self().patchHeightE;
    } else {
      return 0;
    }
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

#endif  // TARSEL_BITFEATURE_VBF_FEATUREVARIANT_H_
