// Walks a patch of fixed size over a grey image at a rising series of
// scales. For each scale it builds the bit image of the image resampled so
// that one scaled pixel covers |scale| image pixels (the work image is first
// halved while the scale allows, so the resampling step lies in (1, 2]),
// and moves a scan position over a region of that bit image, keeping for
// every column the row word that holds the 32 bit rows from the current
// row down. A feature at the current position reads its patch from the
// row word of column x on. Scales only grow between two setImage calls.
#ifndef TARSEL_BITFEATURE_VBF_SCANNER_H_
#define TARSEL_BITFEATURE_VBF_SCANNER_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"

// The image smoothed by the separable 5-tap kernel (−1, 2, 6, 2, −1) / 8,
// along the rows and then along the columns, each result clamped to
// [0, 255]; the two outermost pixels of each line take the value of the
// nearest filtered pixel (lines shorter than 5 pixels stay as they are).
void vbf_preFilter(const eim_ByteImage& imageA, eim_ByteImage& outA);

// |imageA| halved from the pixel (|pxA|, |pyA|) on: each output pixel the
// rounded mean of a 2 x 2 block, an odd last row and column dropped.
void vbf_halveImage(const eim_ByteImage& imageA, int32 pxA, int32 pyA, eim_ByteImage& outA);

// The row words of columns |fromA| .. |toA| − 1 of the bit image |bitsA|
// (word rows of 32 bit rows) for row |yA|: bit r of word c is bit row
// yA + r of column c, 0 below the last word row.
void vbf_loadRowWords(const eim_IntImage& bitsA, int32 yA, int32 fromA, int32 toA, uint32* wordsA);

class vbf_Scanner : public ebs_Object {
 public:
  vbf_Scanner() = default;
  vbf_Scanner(const vbf_Scanner& scannerA) : ert_RefCounted(), ebs_Object() { operator=(scannerA); }
  ~vbf_Scanner() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.03 without label, the ten fields labelled; reads 1.00 (the
  // first five fields), 1.01 (borders), 1.02 (pre filter) and 1.03. A form
  // that fails to read leaves the scanner as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void freeWorkMemory() override;
  // The stored fields.
  virtual vbf_Scanner& operator=(const vbf_Scanner& scannerA);

  // Starts a scan of |imageA| with |paramA| at the min scale. Throws
  // "minScaleE == %f < 1.0 is not allowed", "patch size ... out of range"
  // for a negative patch width and the bit image's errors.
  void setImage(const eim_ByteImage& imageA, const vbf_BitParam& paramA) const;
  // New bit parameters rebuild the bit image; always back to (x0, y0).
  void setBitParam(const vbf_BitParam& paramA) const;
  // The next scale; false (nothing changed) when it is not below the
  // effective maximum.
  bool nextScale() const;
  // Forward to |scaleA| (the effective maximum itself accepted); a smaller
  // scale than the current one throws.
  bool goToScale(float scaleA) const;
  // The bit image of the current scale; the region becomes all of it.
  void createBitImage() const;
  bool next(int32 stepA) const;
  // Only on the whole bit image.
  bool goTo(int32 xA, int32 yA) const;
  void setRegion(const ets_IntRect& rectA) const;
  // A small region around the position with index |indexA| on the whole
  // bit image.
  void setRegion(int32 indexA, int32 widthA, int32 heightA) const;
  // The whole bit image.
  void resetRegion() const;
  // Patch positions in the region.
  int64 positionCount() const;
  int32 positionIndex(const ets_Float2DVec& posA) const;
  // The index of the current position relative to the region, and on the
  // whole bit image.
  int32 regionIndex() const { return (yE - regionE.y1()) * (regionE.x2() - regionE.x1()) + xE - regionE.x1(); }
  int32 bitIndex() const { return yE * bitWidthE + xE; }
  ets_Float3DVec indexToUls(int32 indexA) const;
  // The window of an index on the whole bit image.
  ets_Float3DVec bitIndexToUls(int32 indexA) const;
  // Removes the weaker of candidates (indices on the whole bit image) that
  // overlap by more than |thrA| of a patch; both arrays end sorted by
  // falling activity.
  void suppressOverlaps(float thrA, ebs_IntArr& idxArrA, ebs_FloatArr& actArrA) const;

  // The row words from column x on.
  const uint32* patchWords() const { return rowWordsE.data() + xE; }
  float scale() const { return scaleE; }
  float effectiveMaxScale() const { return effMaxScaleE; }
  int32 level() const { return levelE; }
  // The 16.16 resampling step of the work image at the current scale.
  uint32 step() const { return stepE; }
  int32 x() const { return xE; }
  int32 y() const { return yE; }
  int32 bitWidth() const { return bitWidthE; }
  int32 bitHeight() const { return bitHeightE; }
  const ets_IntRect& region() const { return regionE; }
  const eim_IntImage& bitImage() const { return bitsE; }
  const vbf_BitParam& bitParam() const { return paramE; }
  // The image the bit image of the current scale is resampled from.
  const eim_ByteImage& workImage() const { return workE; }

  // The record "vbf_Scanner" (0x416001).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 24;
  int32 patchHeightE = 24;
  float minScaleE = 1.0f;
  float maxScaleE = 6.0f;
  float scaleStepE = 1.1f;
  int32 borderWidthE = 0;
  int32 borderHeightE = 0;
  bool preFilterE = false;
  int32 minWidthE = -1;
  int32 minHeightE = -1;

 protected:
  // The labelled fields of the stored form, and reading them from a form
  // of version |versionA| (absent fields keep their values); the sizes are
  // checked under |signatureA| before they replace the fields.
  void writeFields(esm_OutStream& outA) const;
  void readFields(esm_InStream& inA, int32 versionA, const char* signatureA);

 private:
  void toScale(float scaleA) const;
  void halve() const;
  void loadRow(int32 yA, int32 fromA, int32 toA) const;

  mutable vbf_BitParam paramE;
  mutable eim_ByteImage workE;
  mutable eim_ByteImage halfE;
  mutable int32 levelE = 0;
  mutable float scaleE = 1.0f;
  mutable uint32 stepE = 65536;
  mutable int32 xE = 0;
  mutable int32 yE = 0;
  mutable eim_IntImage bitsE;
  mutable int32 bitWidthE = 0;
  mutable int32 bitHeightE = 0;
  mutable std::vector<uint32> rowWordsE;
  mutable float effMaxScaleE = 0.0f;
  mutable ets_IntRect regionE;
  mutable vbf_BitImageBuilder builderE;
};

#endif  // TARSEL_BITFEATURE_VBF_SCANNER_H_
