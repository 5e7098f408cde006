// The window walker of the bit-image scan detector: the bit-image scanner
// under its own class and stored form, with the names its detector uses
// and the scaled grey image (border 0) for a final grey-value check.
#ifndef TARSEL_SCANFEATURE_VPF_SCANNER_H_
#define TARSEL_SCANFEATURE_VPF_SCANNER_H_

#include "tarsel_legacy/modules/bitfeature/vbf_scanner.h"

class vpf_Scanner : public vbf_Scanner {
 public:
  vpf_Scanner() = default;
  vpf_Scanner(const vpf_Scanner& scannerA) : ert_RefCounted(), vbf_Scanner() { operator=(scannerA); }
  ~vpf_Scanner() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, the ten fields labelled; no older form.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The ten stored fields.
  virtual vpf_Scanner& operator=(const vpf_Scanner& scannerA);

  // Starts at the min scale; a min scale below 1 throws "minScaleE == %f <
  // 1.0 is not allowed".
  void assign(const eim_ByteImage& imageA, const vbf_BitParam& paramA) const;
  void resetPosition() const { resetRegion(); }
  void setRegionAround(int32 indexA, int32 widthA, int32 heightA) const { setRegion(indexA, widthA, heightA); }
  // The window of an index on the whole scaled image, and the index of a
  // window (nearest position).
  ets_Float3DVec position(int32 indexA) const { return bitIndexToUls(indexA); }
  int32 indexOf(const ets_Float3DVec& ulsA) const;
  void suppress(float thrA, ebs_IntArr& idxArrA, ebs_FloatArr& actArrA) const {
    suppressOverlaps(thrA, idxArrA, actArrA);
  }
  // The scaled grey image of the current scale (bit-image size, border 0).
  const eim_ByteImage& scaledImage() const;

  // The record "vpf_Scanner" (0x41C005).
  static const ebs_ClassId& staticClassId();

 private:
  mutable eim_ByteImage scaledE;
  mutable float scaledScaleE = -1.0f;
  mutable const uint8* scaledWorkE = nullptr;
};

#endif  // TARSEL_SCANFEATURE_VPF_SCANNER_H_
