// A field of cues over an image: the cue at any image position, and the
// similarities and displacements of a collection of cues at the points of
// a cluster.
#ifndef TARSEL_CUE_EVC_CUEIMAGE_H_
#define TARSEL_CUE_EVC_CUEIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

class evc_CueImage : public evc_Cue {
 public:
  evc_CueImage() = default;
  evc_CueImage(const evc_CueImage&) : ert_RefCounted(), evc_Cue() {}
  ~evc_CueImage() override = default;

  using evc_Cue::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The cue image's own operations, in slot order; the base's assignment
  // does nothing.
  virtual evc_CueImage& operator=(const evc_CueImage& imageA);
  // Size of the image the cues were computed from.
  virtual int32 width() const = 0;
  virtual int32 height() const = 0;
  // Whether cues of that class compare with this image's: here any cue.
  virtual bool acceptsCueClass(const ebs_ClassId& cidA) const;
  // The cue at a position, owned by the image and overwritten by the next
  // call.
  virtual const evc_Cue& cue(float xA, float yA) const = 0;
  // The collection class extractCues fills: evc_CueArr here.
  virtual const ebs_ClassId& cueCollectionClassId() const;
  virtual bool subPixelPrecision() const { return false; }
  // The cues at the cluster's points into |outCueCollectionA|, which must
  // be a cue array; returns it.
  virtual evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                         evc_CueCollection& outCueCollectionA) const;
  // cueA.sim( cue( x, y ) ), respectively cue( x, y ).sim( cueA ).
  virtual float sim(const evc_Cue& cueA, float xA, float yA) const;
  virtual float sim(float xA, float yA, const evc_Cue& cueA) const;
  virtual float disp(const evc_Cue& cueA, float xA, float yA, ets_Float2DVec& vecA) const;
  virtual float disp(float xA, float yA, const evc_Cue& cueA, ets_Float2DVec& vecA) const;
  // Per point i of the cluster the first, respectively second, sim form
  // with cuesA.cue( i ); the collection must hold as many cues as the
  // cluster has points.
  virtual ebs_FloatArr& simArr(const evc_CueCollection& cuesA, const ege_Cluster2D& clusterA,
                               ebs_FloatArr& simArrA) const;
  virtual ebs_FloatArr& simArr(const ege_Cluster2D& clusterA, const evc_CueCollection& cuesA,
                               ebs_FloatArr& simArrA) const;
  virtual ets_Float2DVecArr& dispArr(const evc_CueCollection& cuesA, const ege_Cluster2D& clusterA,
                                     ebs_FloatArr& simArrA, ets_Float2DVecArr& dispArrA) const;
  virtual ets_Float2DVecArr& dispArr(const ege_Cluster2D& clusterA, const evc_CueCollection& cuesA,
                                     ebs_FloatArr& simArrA, ets_Float2DVecArr& dispArrA) const;

  using evc_Cue::disp;
  using evc_Cue::sim;

  // The record "evc_CueImage" (0x15002).
  static const ebs_ClassId& staticClassId();

 private:
  void checkCueCount(const evc_CueCollection& cuesA, const ege_Cluster2D& clusterA,
                     const char* signatureA) const;
  // The array forms in either order of cue and image.
  ebs_FloatArr& simArrOf(const evc_CueCollection& cuesA, const ege_Cluster2D& clusterA,
                         bool cuesFirstA, ebs_FloatArr& simArrA) const;
  ets_Float2DVecArr& dispArrOf(const evc_CueCollection& cuesA, const ege_Cluster2D& clusterA,
                               bool cuesFirstA, ebs_FloatArr& simArrA,
                               ets_Float2DVecArr& dispArrA) const;
};

#endif  // TARSEL_CUE_EVC_CUEIMAGE_H_
