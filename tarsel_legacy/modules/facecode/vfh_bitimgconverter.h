// The converter that codes a face as a bit image: the face is normalised
// to a reference landmark layout (warped onto it, or aligned rigidly with
// the layout first deformed onto the landmarks), the rectangle between two
// corner landmarks is cut out and binarised against its local mean. The
// result is an id cue holding a vfh_BitImgCue under the carrier's main
// visual cue.
#ifndef TARSEL_FACECODE_VFH_BITIMGCONVERTER_H_
#define TARSEL_FACECODE_VFH_BITIMGCONVERTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfh_BitImgConverter : public epi_Module {
 public:
  vfh_BitImgConverter() = default;
  vfh_BitImgConverter(const vfh_BitImgConverter& converterA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(converterA));
  }
  ~vfh_BitImgConverter() override = default;

  // This class and derived ones only: the module part and the parameters.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using epi_Module::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.02 and the parameters; versions 1.00 and
  // 1.01 lack the minimum confidence, 1.00 the minimum eye distance.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Codes the carrier's face; a rejected carrier loses its visual cue.
  void inProcess() const override;

  // The record "vfh_BitImgConverter" (0x415017).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 0.0f;
  bool warpImageE = false;
  bool warpGraphE = true;
  int32 ulcIdE = 0;
  int32 llcIdE = 0;
  int32 filterRadiusE = 0;
  bool storeGraphE = true;
  float minEyeDistanceE = -1.0f;
  float minConfidenceE = -1.0f;

 private:
  // Work members of one call at a time.
  mutable eim_ByteImage normImageE;
  mutable ege_RBFMap2D rbfMapE;
  mutable egp_SpatialGraph workGraphE;
};

#endif  // TARSEL_FACECODE_VFH_BITIMGCONVERTER_H_
