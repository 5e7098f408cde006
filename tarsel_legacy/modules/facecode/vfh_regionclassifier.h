// Rates a face region with a trained cascade feature: the carrier's face
// is aligned rigidly to a reference graph, a fixed reference rectangle is
// cut and the feature's activity a on it becomes the carrier's confidence
// (a + 1) / 2. No crop is kept: only with VESK_TARSEL_WORK_IMAGE=1 is the
// region saved, as workImage.bmp (0600) in the private temporary folder of
// the diagnostic logs.
#ifndef TARSEL_FACECODE_VFH_REGIONCLASSIFIER_H_
#define TARSEL_FACECODE_VFH_REGIONCLASSIFIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfh_RegionClassifier : public epi_Module {
 public:
  vfh_RegionClassifier() = default;
  vfh_RegionClassifier(const vfh_RegionClassifier& moduleA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(moduleA));
  }
  ~vfh_RegionClassifier() override = default;

  // This class and derived ones only: the module part and the fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using epi_Module::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00, graph, region and feature.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Sets the carrier's confidence; an empty region is refused.
  void inProcess() const override;

  // The record "vfh_RegionClassifier" (0x41500c).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  ets_IntRect refRegionE;
  ebs_ObjectRef featureE;

 private:
  // Work members of one call at a time.
  mutable egp_SpatialGraph workGraphE;
  mutable eim_ByteImage regionE;
  mutable eim_IntImage integralE;
};

// Where the region classifier saves its region when asked to:
// "<private temporary folder>/workImage.bmp"; false when the folder cannot
// be had.
bool vfh_regionWorkImagePath(std::string& pathA);

#endif  // TARSEL_FACECODE_VFH_REGIONCLASSIFIER_H_
