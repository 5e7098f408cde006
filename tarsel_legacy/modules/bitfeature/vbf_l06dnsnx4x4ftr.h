// Dense windows of 4 columns by 4 rows: at every step s (window columns s .. s+3) all row positions
// at once; a position matches while its distance plus offset stays below 16; matches weighted by 6
// weight planes. Record of a step (26 words): P0..P15, T0..T3, W5..W0, per layer. Layer l uses the
// records l·(patch width − 3) onwards; layers 0 or less give 0.
#ifndef TARSEL_BITFEATURE_VBF_L06DNSNX4X4FTR_H_
#define TARSEL_BITFEATURE_VBF_L06DNSNX4X4FTR_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "layers =",
// "data arr =", "activity factor =".
class vbf_L06DnsNx4x4Ftr : public vbf_FeatureVariant<vbf_L06DnsNx4x4Ftr, 100> {
 public:
  vbf_L06DnsNx4x4Ftr() = default;
  vbf_L06DnsNx4x4Ftr(const vbf_L06DnsNx4x4Ftr&) = default;
  ~vbf_L06DnsNx4x4Ftr() override = default;

  using vbf_FeatureVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L06DnsNx4x4Ftr& operator=(const vbf_L06DnsNx4x4Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, layersE, dataArrE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, layersE, dataArrE, activityFactorE); }
  // The written labels of fields().
  static const std::array<const char*, 5>& labels();
  // The record "vbf_L06DnsNx4x4Ftr" (0x416023).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 layersE = 0;
  ebs_IntArr dataArrE;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_L06DNSNX4X4FTR_H_
