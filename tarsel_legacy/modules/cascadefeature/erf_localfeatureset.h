// The model of a landmarker: a reference graph and, per point, a local
// feature with the expected position, the search range and step and a tag.
// Each local is an object set: id 0 the feature, id 1 the three vectors
// (position, range, step), id 2 the tag.
#ifndef TARSEL_CASCADEFEATURE_ERF_LOCALFEATURESET_H_
#define TARSEL_CASCADEFEATURE_ERF_LOCALFEATURESET_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

class erf_LocalFeatureSet : public ebs_Object {
 public:
  erf_LocalFeatureSet() = default;
  erf_LocalFeatureSet(const erf_LocalFeatureSet& setA) : ert_RefCounted(), ebs_Object() {
    operator=(setA);
  }
  ~erf_LocalFeatureSet() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual erf_LocalFeatureSet& operator=(const erf_LocalFeatureSet& setA);
  // True for any erf_LocalFeatureSet.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.02; the parallel arrays of 1.00 and 1.01 are converted.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  void addLocal(const ebs_Object& featureA, const ets_Float3DVec& posA,
                const ets_Float3DVec& rngA, const ets_Float3DVec& stpA, const char* tagA);
  // The x and y of each local's position, in list order.
  ege_Cluster2D positions() const;

  // The record "erf_LocalFeatureSet" (0x1F00A).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphRefE;
  ebs_ObjectList localListE;
};

#endif  // TARSEL_CASCADEFEATURE_ERF_LOCALFEATURESET_H_
