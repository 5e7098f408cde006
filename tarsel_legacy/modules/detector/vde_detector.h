// The contract of every face detector: the scan window's size at scale 1,
// the template landmark graph in patch coordinates, the scan of a byte
// image (or any image) into detection records, the pose and range setters
// (true when the detector handles that variation itself) and the placing of
// the template graph on a detection.
#ifndef TARSEL_DETECTOR_VDE_DETECTOR_H_
#define TARSEL_DETECTOR_VDE_DETECTOR_H_

#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"

class vde_Detector : public ebs_Object {
 public:
  vde_Detector() = default;
  vde_Detector(const vde_Detector&) : ert_RefCounted(), ebs_Object() {}
  ~vde_Detector() override = default;

  // Detectors (and derived) only; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_Detector& operator=(const vde_Detector&) { return *this; }
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class header only.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual int32 patchWidth() const = 0;
  virtual int32 patchHeight() const = 0;
  virtual const egp_SpatialGraph& templateGraph() { return std::as_const(*this).templateGraph(); }
  virtual const egp_SpatialGraph& templateGraph() const = 0;
  // The template graph of a record's graph (channel) index: by default the
  // template for every index.
  virtual const egp_SpatialGraph& refGraph(int32) const { return templateGraph(); }
  // The whole image (region (0, 0, 0, 0)).
  virtual int32 process(const eim_ByteImage& imageA, vde_DetInfoArr& infoArrA) const;
  // A derived detector replaces this form (byte images) or the next (any
  // image); the base forms reach each other. When neither is replaced the
  // call throws "%s is not handled in %s" (image and detector class) after
  // the any-image form's signature.
  virtual int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                        vde_DetInfoArr& infoArrA) const;
  virtual int32 process(const eim_Image& imageA, const ets_IntRect& regionA,
                        vde_DetInfoArr& infoArrA) const;
  // A derived detector replaces setRange; the checked form calls it and
  // answers true. When neither is replaced "setRange is not handled in %s"
  // is thrown.
  virtual void setRange(float minDistA, float maxDistA);
  virtual bool setRangeChecked(float minA, float maxA);
  virtual bool setRollRange(float, float) { return false; }
  virtual bool setPanRange(float, float) { return false; }
  virtual bool setTiltRange(float, float) { return false; }
  virtual bool setSensitivity(float) { return false; }
  virtual bool attachObject(const ebs_Object&) { return false; }
  virtual bool reset() { return false; }
  // The short form; when it succeeds the record's activity is the
  // confidence (*confA, when given).
  virtual bool createGraph(const vde_DetInfo& infoA, const eim_Image& imageA,
                           egp_SpatialGraph& graphA, float* confA) const;
  virtual bool createGraph(const vde_DetInfo&, egp_SpatialGraph&) const { return false; }

  // The record "vde_Detector" (0x41F001).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_DETECTOR_VDE_DETECTOR_H_
