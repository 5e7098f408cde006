// A scalar map that evaluates a trained cascade feature on a small grey
// patch held in a float vector (values in [0, 1], row by row), so that such
// a feature serves wherever a scalar map is expected.
#ifndef TARSEL_FACECODE_VFH_RFSCALARMAP_H_
#define TARSEL_FACECODE_VFH_RFSCALARMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"

class vfh_RFScalarMap : public ets_ScalarMap {
 public:
  vfh_RFScalarMap() = default;
  vfh_RFScalarMap(const vfh_RFScalarMap& mapA) : ert_RefCounted(), ets_ScalarMap() { operator=(mapA); }
  ~vfh_RFScalarMap() override = default;

  // This class and derived ones only; the feature is cloned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and "feature = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using ets_ScalarMap::operator=;
  ets_ScalarMap& operator=(const ets_ScalarMap& mapA) override;
  // The feature's activity on the patch of |vecA|: each value times 255,
  // clamped to 0 .. 255 and rounded to the nearest (ties to even).
  float map(const ets_FloatVec& vecA) const override;

  virtual vfh_RFScalarMap& operator=(const vfh_RFScalarMap& mapA);

  // The record "vfh_RFScalarMap" (0x41500e).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef featureE;

 private:
  // Work members of one call at a time.
  mutable eim_ByteImage patchE;
  mutable eim_IntImage integralE;
};

#endif  // TARSEL_FACECODE_VFH_RFSCALARMAP_H_
