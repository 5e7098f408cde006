// Single Gabor jets computed in the image domain: for each wave vector of
// the bank, a 16-bit kernel mask correlated with the section of the
// matching pyramid level around the point, then turned by the kernel's
// phase factors for the point's position inside one level pixel. Cache
// rows keep each kernel's section origin and raw response, so that moving
// a point within one level pixel costs only the phase products. Never
// stored: write and read raise after the header.
#ifndef TARSEL_GABORCUE_EGC_SPCTRAFO_H_
#define TARSEL_GABORCUE_EGC_SPCTRAFO_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_spckernel.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_pyramidalimage.h"

class egc_SpcTrafo : public ebs_Object {
 public:
  egc_SpcTrafo() = default;
  egc_SpcTrafo(const egc_SpcTrafo& trafoA) : ert_RefCounted(), ebs_Object() {
    operator=(trafoA);
  }
  ~egc_SpcTrafo() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Transforms for the same image width (kernels not compared).
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the kernels and the caches.
  void free() override;

  // The image width and the kernels; the jet keeps its bank.
  virtual egc_SpcTrafo& operator=(const egc_SpcTrafo& trafoA);

  // One kernel per wave vector of the bank for images |imageWidthA| wide
  // and levels up to |maxLevelA|; the caches are reset.
  void init(const egc_GaborParam& gaborParamA, int32 imageWidthA, int32 maxLevelA);
  // The normalised jet at a sub-pixel position; |cacheRowA| -1 uses no
  // cache, rows beyond the table are added (up to 1024).
  const egc_APhCue& jet(float xA, float yA, const eim_PyramidalImage& pyrA,
                        int32 cacheRowA) const;
  // Coefficients startA … startA + countA - 1 only (the others 0), not
  // normalised.
  const egc_APhCue& jet(float xA, float yA, const eim_PyramidalImage& pyrA, int32 startA,
                        int32 countA, int32 cacheRowA) const;
  // The section image becomes |widthA| × |heightA| pixels of the byte image
  // from (x, y) on, wrapping around its edges.
  void copyImageSection(const eim_Image& srcImageA, int32 xA, int32 yA, int32 widthA,
                        int32 heightA) const;
  int32 imageWidth() const { return imageWidthE; }
  // The bank of the jets.
  const egc_GaborParam& gaborParam() const { return jetE.gaborParamE; }
  const std::vector<egc_SpcKernel>& kernels() const { return kernelArrE; }

  // The record "egc_SpcTrafo" (0x16002).
  static const ebs_ClassId& staticClassId();

 private:
  void rawJet(int32 xA, int32 yA, const eim_PyramidalImage& pyrA, int32 startA, int32 countA,
              int32 cacheRowA) const;
  const egc_APhCue& jetOf(float xA, float yA, const eim_PyramidalImage& pyrA, int32 startA,
                          int32 countA, bool normaliseA, int32 cacheRowA) const;

  int32 imageWidthE = 0;
  std::vector<egc_SpcKernel> kernelArrE;
  mutable egc_APhCue jetE;
  mutable eim_ShortImage sectionE;
  mutable std::vector<ets_Int2DVecArr> positionCacheE;
  mutable std::vector<ebs_ComplexArr> responseCacheE;
};

#endif  // TARSEL_GABORCUE_EGC_SPCTRAFO_H_
