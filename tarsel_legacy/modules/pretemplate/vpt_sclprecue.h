// A plain pre-template: the face crop as a grey image, the landmark graph
// in crop coordinates, the length of its binary form and a hash of it. The
// binary form of version 1.01 is a checksummed block; 1.00 held the fields
// directly.
#ifndef TARSEL_PRETEMPLATE_VPT_SCLPRECUE_H_
#define TARSEL_PRETEMPLATE_VPT_SCLPRECUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_precue.h"

class vpt_SclPreCue : public evc_PreCue {
 public:
  vpt_SclPreCue() = default;
  vpt_SclPreCue(const vpt_SclPreCue& preCueA) : ert_RefCounted(), evc_PreCue() { operator=(preCueA); }
  ~vpt_SclPreCue() override = default;

  // This class (and derived ones) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01; text "id =    ", "image = ", "graph = ", "binary
  // size = ", "hash =        "; binary the same fields in one block.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_PreCue& operator=(const evc_PreCue& preCueA) override;
  int32 id() const override { return idE; }
  int32 width() const override { return imageE.widthE; }
  int32 height() const override { return imageE.heightE; }
  int32 binarySize() const override { return binarySizeE; }
  bool hasGraph() const override { return true; }
  void getGraph(egp_SpatialGraph& graphA) const override { graphA = graphE; }
  bool hasByteImage() const override { return true; }
  void getByteImage(eim_ByteImage& imageA) const override { imageA = imageE; }
  virtual vpt_SclPreCue& operator=(const vpt_SclPreCue& preCueA);

  // The record "vpt_SclPreCue" (0x42B001).
  static const ebs_ClassId& staticClassId();

  int32 idE = 0;
  eim_ByteImage imageE;
  egp_SpatialGraph graphE;
  int32 binarySizeE = 0;
  uint32 hashE = 0;

 private:
  void writeFields(esm_OutStream& outA) const;
  void readFields(esm_InStream& inA);
};

#endif  // TARSEL_PRETEMPLATE_VPT_SCLPRECUE_H_
