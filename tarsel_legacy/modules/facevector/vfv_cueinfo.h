// One cue of a 3D cue model: a point on the reference face with its
// surface normal and what is sampled there (a pixel patch of half side
// radius, or levels x |spin| Gabor wavelets starting at wave-vector
// magnitude kAbs, orientation ang and envelope width sigma), an optional
// image-to-vector map for the patch and an optional vector map for the
// cue's vector. The sign of spin gives the direction of the orientation
// sweep and marks a mirrored cue.
#ifndef TARSEL_FACEVECTOR_VFV_CUEINFO_H_
#define TARSEL_FACEVECTOR_VFV_CUEINFO_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2d.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vfv_Gabor;

class vfv_CueInfo : public ebs_Object {
 public:
  vfv_CueInfo() = default;
  vfv_CueInfo(const vfv_CueInfo& infoA) : ert_RefCounted(), ebs_Object() { operator=(infoA); }
  ~vfv_CueInfo() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every cue record; the fields are not compared.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.03. Text: one line without line end, "vfv_CueInfo 1.03",
  // " score=", " pos=", " surface=", " k=", " factor=", " sigma=" (when not
  // 0), " radius=" (when not 0), " ang=", " axp=", " prec=", " levels=",
  // " spin=", then " ivmap= " and " map= " with the referenced object's
  // text on one line, when set. Read: version 1.00 the labelled form,
  // later ones the compact form, each label optional (a field left out
  // keeps its value). Binary: every field; radius, ang, axp and map from
  // version 1.02 on, ivmap from 1.03 on.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Copies every field; the references clone their objects.
  virtual vfv_CueInfo& operator=(const vfv_CueInfo& infoA);

  // Negates the x of position and surface, spin and ang.
  void mirror();
  // The radius at which the envelope of the lowest wavelet falls to
  // 1/precision (precision 0 stands for 100; below 1 throws "precision <
  // 1").
  float effRadius() const;
  // The magnitudes of the levels x |spin| wavelets at the cue's image
  // position: the pose maps the position, the warp its (x, y); the wave
  // vectors follow the pose and the surface normal. "precision < 1" throws.
  void getAbsGaborJet(const eim_ByteImage& imageA, const ets_Float3DAlt& poseA,
                      const ets_VectorMap2D& warpA, vfv_Gabor& gaborA, ets_FloatVec& jetA) const;

  // The record "vfv_CueInfo" (0x428001).
  static const ebs_ClassId& staticClassId();

  ets_Float3DVec positionE;
  ets_Float3DVec surfaceE;
  float kAbsE = 0.0f;
  float factorE = 0.0f;
  float sigmaE = 0.0f;
  float radiusE = 0.0f;
  float angE = 0.0f;
  float axpE = 0.0f;
  int32 levelsE = 0;
  int32 spinE = 0;
  float precisionE = 0.0f;
  float scoreE = 0.0f;
  ebs_ObjectRef ivmapE;
  ebs_ObjectRef mapE;
};

// The rotation that turns the viewing direction (0, 0, -1) onto the
// normalised surface normal (the identity for a zero normal or one facing
// the camera); the arc cosine argument is held within [-1, 1].
ets_Float3DMat vfv_surfaceRotation(const ets_Float3DVec& surfaceA);
// Below |maxDepthAngleA| degrees (180 and more: no limit), a matrix whose
// viewing direction S·(0, 0, 1) lies more than the limit off the camera
// axis is turned back onto the limit.
void vfv_limitDepth(ets_Float3DMat& matA, float maxDepthAngleA);
// The jet of the cue (getAbsGaborJet) with the pose's depth limit applied
// to the wave vectors, "sigma == 0" refused first when |checkSigmaA|, and
// |signatureA| in the errors.
void vfv_gaborJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, const ets_Float3DAlt& poseA,
                  const ets_VectorMap2D& warpA, vfv_Gabor& gaborA, ets_FloatVec& jetA,
                  float maxDepthAngleA, bool checkSigmaA, const char* signatureA);
// levels x |spin| in 64 bits; outside [0, 2^24) throws "cue dimension %lld
// out of range".
int32 vfv_cueDimension(const vfv_CueInfo& infoA);

#endif  // TARSEL_FACEVECTOR_VFV_CUEINFO_H_
