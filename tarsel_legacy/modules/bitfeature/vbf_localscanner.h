// The scanner of the local detectors: one fixed reduction of the image by
// 2^scale exp, scanned at every phase of that reduction so that positions
// can be placed to the input pixel. It builds a borderless bit image of the
// reduced image, keeps a scan region given in input pixels and turns scan
// positions back into input positions, one at a time or as an
// activity-weighted mean.
#ifndef TARSEL_BITFEATURE_VBF_LOCALSCANNER_H_
#define TARSEL_BITFEATURE_VBF_LOCALSCANNER_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"

// The largest reduction accepted (2^scale exp pixels per work pixel): the
// most that shifts of an int32 position allow.
inline constexpr int32 vbf_maxScaleExp = 30;

class vbf_LocalScanner : public ebs_Object {
 public:
  vbf_LocalScanner() = default;
  vbf_LocalScanner(const vbf_LocalScanner& scannerA) : ert_RefCounted(), ebs_Object() { operator=(scannerA); }
  ~vbf_LocalScanner() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 without label: "patch width =", "patch height =", "scale
  // exp =". A form that fails to read leaves the scanner as it was; the
  // sizes are checked by setImage.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void freeWorkMemory() override;
  // The three fields and the bit parameters.
  virtual vbf_LocalScanner& operator=(const vbf_LocalScanner& scannerA);

  void setImage(const eim_ByteImage& imageA, const vbf_BitParam& paramA) const;
  // The next phase of the reduction, px fastest; false after the last.
  bool nextPhase() const;
  void setBitParam(const vbf_BitParam& paramA) const;
  // The scan region in input pixels.
  void setSrcRegion(const ets_IntRect& rectA) const;
  void createBitImage() const;
  bool next() const;
  // Throws "xA out of range" or "yA out of range" outside the region.
  void goTo(int32 xA, int32 yA) const;
  void goToIndex(int32 indexA) const;
  // The index of the current position in the region.
  int32 index() const { return (yE - regionE.y1()) * rowLength() + xE - regionE.x1(); }
  // The upper-left corner of the patch of a local index in input pixels.
  ets_Float2DVec position(int32 indexA) const;
  // The activity-weighted patch centre into |outA|; the probability that
  // at least one candidate is right (0 and (0, 0) without weight).
  float weightedPosition(const ebs_IntArr& idxArrA, const ebs_FloatArr& actArrA, ets_Float2DVec& outA) const;

  const uint32* patchWords() const { return rowWordsE.data() + xE; }
  int32 x() const { return xE; }
  int32 y() const { return yE; }
  int32 phaseX() const { return pxE; }
  int32 phaseY() const { return pyE; }
  int32 bitWidth() const { return bitWidthE; }
  int32 bitHeight() const { return bitHeightE; }
  const ets_IntRect& region() const { return regionE; }
  const eim_ByteImage& workImage() const { return workE; }

  // The record "vbf_LocalScanner" (0x416013).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 24;
  int32 patchHeightE = 24;
  int32 scaleExpE = 0;

 private:
  int32 rowLength() const { return regionE.x2() - regionE.x1() - patchWidthE; }
  void reduce() const;
  void loadRow() const;
  void startRegion() const;

  mutable vbf_BitParam paramE;
  mutable eim_ByteImage sourceE;
  mutable eim_ByteImage workE;
  mutable eim_ByteImage halfE;
  mutable int32 pxE = 0;
  mutable int32 pyE = 0;
  mutable int32 xE = 0;
  mutable int32 yE = 0;
  mutable eim_IntImage bitsE;
  mutable int32 bitWidthE = 0;
  mutable int32 bitHeightE = 0;
  mutable std::vector<uint32> rowWordsE;
  mutable ets_IntRect srcRegionE;
  mutable ets_IntRect regionE;
  mutable vbf_BitImageBuilder builderE;
};

#endif  // TARSEL_BITFEATURE_VBF_LOCALSCANNER_H_
