// A box-pair feature set: each elementary feature compares the mean grey
// values of two boxes of the window and votes +weight, −weight or 0; the
// set returns the sum of the votes. Boxes cover x0 < x <= x1, y0 < y <= y1
// of the window's integral image.
//
// Oriented boxes follow the stored models' rule: a corner c is mirrored to
// W − 1 − c, so a box ending at the patch edge gets corner −1 and lies one
// column (row) off the exact mirror. Corners left of (above) the integral
// image read 0, the sum of nothing, and corners right of (below) it read
// its last column (row).
#ifndef TARSEL_CASCADEFEATURE_ERF_DBFSET_H_
#define TARSEL_CASCADEFEATURE_ERF_DBFSET_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"

class erf_DbfSet : public erf_Feature {
 public:
  erf_DbfSet() = default;
  erf_DbfSet(const erf_DbfSet& setA) : ert_RefCounted(), erf_Feature() { operator=(setA); }
  ~erf_DbfSet() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  erf_Feature& operator=(const erf_Feature& featureA) override { return assignFeature(featureA); }
  // The stored fields; the cache is invalidated (scale 1, width 0).
  virtual erf_DbfSet& operator=(const erf_DbfSet& setA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every box must lie in the patch, else "inconsistent feature data"; the
  // arrays are read as they stand (the votes stop at the shortest).
  esm_InStream& read(esm_InStream& inA) override;

  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  void paint(eim_FloatImage& imageA) const override;
  float activity(const eim_IntImage& patchA, float scaleA) const override;
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA) const override;
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA,
                 uint32 mirrorA) const override;

  // The corner offsets and normalisers for a row stride, scale and
  // orientation (low 3 bits).
  void prepare(int32 imageWidthA, float scaleA, uint32 orientationA) const;
  // The scaled, oriented box |boxA| of the last prepare: left, top, right,
  // bottom.
  void preparedBox(int32 boxA, int32* boxOutA) const;

  // The record "erf_DbfSet" (0x1F009).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr rctArrE;
  ebs_FloatArr ffcArrE;
  ebs_FloatArr rawFfcArrE;

  mutable float cacheScaleE = 0;
  mutable int32 cacheOrientationE = 0;
  mutable int32 cacheWidthE = 0;
  mutable ebs_IntArr offsetArrE;
  mutable ebs_IntArr invAreaArrE;

 protected:
  erf_Feature& assignFeature(const ebs_Object& objectA) {
    operator=(objectA);
    return *this;
  }
  // The corridors of a centipede, one per weight (null for a plain set).
  virtual const float* upperThresholds() const { return nullptr; }
  virtual const float* lowerThresholds() const { return nullptr; }
  // How many votes the corridors allow.
  virtual int32 corridorCount() const { return ffcArrE.sizeE; }
  // Writes and reads the common fields after the header.
  void writeFields(esm_OutStream& outA) const;
  void readFields(esm_InStream& inA, const char* signatureA);
  void invalidateCache() const;
  void checkBoxes(const char* signatureA) const;

 private:
  float evaluate(const eim_IntImage& imageA, int32 xA, int32 yA) const;
  // The set or centipede rule over the votes that |voteA|(i) gives.
  template <class Vote>
  float combineVotes(Vote voteA) const;

  // Scaled, oriented corners of each box (4 per box) and their extent.
  mutable std::vector<int32> boxArrE;
  mutable int32 minColE = 0, maxColE = 0, minRowE = 0, maxRowE = 0;
};

// The mean of a box: the top byte of the low 32 bits of sum · normaliser.
inline uint32 erf_boxMean(uint32 sumA, uint32 invAreaA) { return (sumA * invAreaA) >> 24; }
// floor(0xFFFFFF / area), 0 for an empty box.
inline uint32 erf_invArea(int64 areaA) {
  return areaA <= 0 ? 0u : static_cast<uint32>(0xFFFFFFu / static_cast<uint64>(areaA));
}

#endif  // TARSEL_CASCADEFEATURE_ERF_DBFSET_H_
