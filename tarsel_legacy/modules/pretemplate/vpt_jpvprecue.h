// A compact pre-template: the face crop coded by the face-image codec (the
// chroma crop too, when it was coded, possibly at another scale), the
// coded landmark graph in crop coordinates and the parameters the crops
// were coded with. Its binary form is a checksummed block.
#ifndef TARSEL_PRETEMPLATE_VPT_JPVPRECUE_H_
#define TARSEL_PRETEMPLATE_VPT_JPVPRECUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_precue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvparam.h"

class vpt_JpvPreCue : public evc_PreCue {
 public:
  vpt_JpvPreCue() = default;
  vpt_JpvPreCue(const vpt_JpvPreCue& preCueA) : ert_RefCounted(), evc_PreCue() { operator=(preCueA); }
  ~vpt_JpvPreCue() override = default;

  // This class (and derived ones) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00; text "id = ", "width = ", "height = ", "binary
  // size = ", "y data = ", "uv data = ", "graph data = ", "uv scale = ",
  // "y param = ", "uv param = "; binary the same fields in one block.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_PreCue& operator=(const evc_PreCue& preCueA) override;
  int32 id() const override { return idE; }
  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  int32 binarySize() const override { return binarySizeE; }
  bool hasGraph() const override { return true; }
  void getGraph(egp_SpatialGraph& graphA) const override;
  bool hasByteImage() const override { return true; }
  void getByteImage(eim_ByteImage& imageA) const override;
  bool hasUVByteImage() const override { return uvDataE.sizeE > 0; }
  // Decoded and, with a chroma scale other than 1, warped to the grey size.
  void getUVByteImage(eim_UVByteImage& imageA) const override;
  virtual vpt_JpvPreCue& operator=(const vpt_JpvPreCue& preCueA);

  // The record "vpt_JpvPreCue" (0x42B005).
  static const ebs_ClassId& staticClassId();

  int32 idE = 0;
  int32 widthE = 0;
  int32 heightE = 0;
  int32 binarySizeE = 0;
  ebs_ByteArr yDataE;
  ebs_ByteArr uvDataE;
  ebs_ByteArr graphDataE;
  float uvScaleE = 1.0f;
  vpt_JpvParam yParamE;
  vpt_JpvParam uvParamE;

 private:
  void writeFields(esm_OutStream& outA) const;
  void readFields(esm_InStream& inA);
};

#endif  // TARSEL_PRETEMPLATE_VPT_JPVPRECUE_H_
