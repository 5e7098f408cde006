// The fields shared by families of bit-feature variants, with their written
// labels: the word-array variants (patch width, patch height, "data arr",
// activity factor; |WideA| pads the patch labels to 18 characters, else
// 15), the compact blocks (int16 sizes and offsets), the 16-bit weighted
// dense windows and the loose cells.
#ifndef TARSEL_BITFEATURE_VBF_VARIANTFIELDS_H_
#define TARSEL_BITFEATURE_VBF_VARIANTFIELDS_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

template <class Derived, int32 VersionA, bool WideA>
class vbf_DataArrVariant : public vbf_FeatureVariant<Derived, VersionA> {
 public:
  auto fields() { return std::tie(patchWidthE, patchHeightE, dataArrE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, dataArrE, activityFactorE); }
  static const std::array<const char*, 4>& labels() {
    static const std::array<const char*, 4> labelsL = {
        WideA ? "patch width =     " : "patch width =  ", WideA ? "patch height =    " : "patch height = ",
        "data arr =        ", "activity factor = "};
    return labelsL;
  }

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr dataArrE;
  float activityFactorE = 0;
};

template <class Derived>
class vbf_CompactVariant : public vbf_FeatureVariant<Derived, 100> {
 public:
  auto fields() { return std::tie(patchWidthE, patchHeightE, xOffE, yOffE, dataArrE, activityFactorE); }
  auto fields() const {
    return std::tie(patchWidthE, patchHeightE, xOffE, yOffE, dataArrE, activityFactorE);
  }
  static const std::array<const char*, 6>& labels() {
    static const std::array<const char*, 6> labelsL = {"patch width =     ", "patch height =    ",
                                                       "x off =           ", "y off =           ",
                                                       "data arr =        ", "activity factor = "};
    return labelsL;
  }
  // The first of the patch size, x off and y off that does not fit.
  const char* inconsistentPlacement() const {
    if (const char* fieldL = vbf_widthField(patchWidthE)) return fieldL;
    // A column or row offset outside the patch would read past its words
    // or shift by 32 or more.
    if (xOffE < 0 || (patchWidthE > 0 ? xOffE >= patchWidthE : xOffE != 0)) return "x off";
    if (yOffE < 0 || yOffE > 31) return "y off";
    return nullptr;
  }

  int16 patchWidthE = 0;
  int16 patchHeightE = 0;
  int16 xOffE = 0;
  int16 yOffE = 0;
  ebs_IntArr dataArrE;
  float activityFactorE = 0;
};

// |SideA| x |SideA| windows with 30 (3x3) or 29 (4x4) weights a step.
template <class Derived, int32 SideA>
class vbf_WeightedVariant : public vbf_FeatureVariant<Derived, 100> {
 public:
  auto fields() {
    return std::tie(patchWidthE, patchHeightE, ptnArrE, thrArrE, ffcArrE, activityFactorE, sumOffsE);
  }
  auto fields() const {
    return std::tie(patchWidthE, patchHeightE, ptnArrE, thrArrE, ffcArrE, activityFactorE, sumOffsE);
  }
  static const std::array<const char*, 7>& labels() {
    static const std::array<const char*, 7> labelsL = {
        "patch width =  ",    "patch height = ",    "ptn arr =         ", "thr arr =         ",
        "ffc arr =         ", "activity factor = ", "sum offs = "};
    return labelsL;
  }
  const char* inconsistentField() const {
    const int32 stepsL = vbf_steps(patchWidthE, SideA);
    if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? SideA - 1 : 0)) {
      return fieldL;
    }
    if (ptnArrE.size() < stepsL * SideA * SideA) return "ptn arr";
    if (thrArrE.size() < stepsL * 4) return "thr arr";
    if (ffcArrE.size() < stepsL * (SideA == 3 ? 30 : 29)) return "ffc arr";
    return nullptr;
  }
  float activity(const uint32* patchWordsA) const override {
    const int32 stepsL = vbf_steps(patchWidthE, SideA);
    const uint32 sumL =
        stepsL == 0 ? 0u
                    : vbf_flaggedSum<SideA>(patchWordsA, reinterpret_cast<const uint32*>(ptnArrE.dataE),
                                            reinterpret_cast<const uint32*>(thrArrE.dataE), ffcArrE.dataE,
                                            stepsL, vbf_positionMask(patchHeightE, SideA));
    return activityFactorE * static_cast<float>(static_cast<int32>(sumL - static_cast<uint32>(sumOffsE)));
  }

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr ptnArrE;
  ebs_IntArr thrArrE;
  ebs_ShortArr ffcArrE;
  float activityFactorE = 0;
  int32 sumOffsE = 0;
};

// Cells of 2x4 (|TwoColumnsA|) or 1x8 pixels.
template <class Derived, bool TwoColumnsA>
class vbf_LooseVariant : public vbf_FeatureVariant<Derived, 100> {
 public:
  auto fields() { return std::tie(patchWidthE, patchHeightE, dataE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, dataE, activityFactorE); }
  static const std::array<const char*, 4>& labels() {
    static const std::array<const char*, 4> labelsL = {"patch width =     ", "patch height =    ",
                                                       "data =            ", "activity factor = "};
    return labelsL;
  }
  // Three values a cell, every cell's columns inside the patch: a last
  // cell of fewer values, or a cell beyond the patch, would be read past
  // the data or the patch words.
  const char* inconsistentField() const {
    if (const char* fieldL = vbf_widthField(patchWidthE)) return fieldL;
    if (dataE.size() % 3 != 0) return "data";
    for (int32 i = 0; i < dataE.size(); i += 3) {
      const uint32 lastL = (static_cast<uint16>(dataE[i]) & 0xFFu) + (TwoColumnsA ? 1u : 0u);
      if (lastL >= static_cast<uint32>(patchWidthE)) return "data";
    }
    return nullptr;
  }
  float activity(const uint32* patchWordsA) const override {
    return activityFactorE *
           static_cast<float>(vbf_looseSum<TwoColumnsA>(patchWordsA, dataE.dataE, dataE.size() / 3));
  }

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_ShortArr dataE;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_VARIANTFIELDS_H_
