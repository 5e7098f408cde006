// The kernel bank of one Gabor bank at one image width: a frequency kernel
// per wave vector, an FFT engine per transform size, and the filtering of a
// centred spectrum through one kernel. Not persistable.
#ifndef TARSEL_GABORCUE_EGC_FRQTRAFO_H_
#define TARSEL_GABORCUE_EGC_FRQTRAFO_H_

#include <memory>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqkernel.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"

class egc_FrqTrafo : public ebs_Object {
 public:
  egc_FrqTrafo() = default;
  egc_FrqTrafo(const egc_FrqTrafo& trafoA) : ert_RefCounted(), ebs_Object() {
    operator=(trafoA);
  }
  ~egc_FrqTrafo() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Compares class ids only.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // After the object header: ert_NotImplementedError.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases kernels, FFT engines and the work image.
  void free() override;

  // Width and kernels; the FFT engines are not copied.
  virtual egc_FrqTrafo& operator=(const egc_FrqTrafo& trafoA);

  // Kernels of every wave vector of |gaborParamA| for images |widthA| wide
  // (a power of two). A failure leaves the bank as it was.
  void init(const egc_GaborParam& gaborParamA, int32 widthA);
  // The centred spectrum of |inImageA| (the initialised width, square).
  void createFrqImage(const eim_Image& inImageA, eim_ComplexImage& frqImageA) const;
  // The window of kernel |kernelA| over |frqImageA|, weighted and
  // transformed back into |outImageA| (complex, magnitude/phase or
  // magnitude).
  void filter(int32 kernelA, const eim_ComplexImage& frqImageA, eim_Image& outImageA) const;
  int32 width() const { return widthE; }
  int32 size() const { return static_cast<int32>(kernelArrE.size()); }
  const egc_FrqKernel& kernel(int32 indexA) const { return kernelArrE[static_cast<size_t>(indexA)]; }

  // The record "egc_FrqTrafo" (0x16003).
  static const ebs_ClassId& staticClassId();

 private:
  const egc_FFT2D& fft(int32 widthExpA) const;

  int32 widthE = 0;
  std::vector<egc_FrqKernel> kernelArrE;
  // Entry n transforms images 2^n wide.
  std::vector<std::unique_ptr<egc_FFT2D>> fftArrE;
  mutable eim_ComplexImage workImageE;
};

#endif  // TARSEL_GABORCUE_EGC_FRQTRAFO_H_
