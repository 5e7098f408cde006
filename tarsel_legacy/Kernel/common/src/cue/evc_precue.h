// The base of intermediate templates: the normalised face image and the
// landmark graph from which cues are computed later. The base has neither;
// concrete pre-cues answer has...() and deliver them.
#ifndef TARSEL_CUE_EVC_PRECUE_H_
#define TARSEL_CUE_EVC_PRECUE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"

class evc_PreCue : public ebs_Object {
 public:
  evc_PreCue() = default;
  evc_PreCue(const evc_PreCue&) : ert_RefCounted(), ebs_Object() {}
  ~evc_PreCue() override = default;

  // This class (and derived ones) only; nothing is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for this class and derived classes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The class's own operations, in slot order. The length of the
  // pre-cue's binary stored form, the id of the face it was made for, and
  // the size of its normalised image.
  virtual int32 binarySize() const = 0;
  virtual int32 id() const = 0;
  virtual int32 width() const = 0;
  virtual int32 height() const = 0;
  virtual bool hasGraph() const { return false; }
  // The base's getters throw "Function is not available".
  virtual void getGraph(egp_SpatialGraph& graphA) const;
  virtual bool hasByteImage() const { return false; }
  virtual void getByteImage(eim_ByteImage& imageA) const;
  virtual bool hasUVByteImage() const { return false; }
  virtual void getUVByteImage(eim_UVByteImage& imageA) const;
  // The byte image, with the chroma when there is a UV image (grey
  // otherwise); no byte image throws.
  virtual void getSegmLCByteImage(eim_SegmLCByteImage& imageA) const;
  virtual void getRGBByteImage(eim_RGBByteImage& imageA) const;
  // By the class of |imageA|: byte (or derived), segmented, UV or RGB
  // images; any other class throws.
  virtual void getImage(eim_Image& imageA) const;
  // The typed assignment, after the operations above; it does nothing.
  virtual evc_PreCue& operator=(const evc_PreCue& preCueA);

  // The record "evc_PreCue" (0x15019).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_PRECUE_H_
