// A patch window over the interleaved (Y, U, V, 0) integral images of the
// colour work image: the patch and image sizes, the values per table row
// (4 · (image width + 1)), its position and the pointers to the table
// cells of its top-left pixel.
#ifndef TARSEL_PRECISION_VCF_PATCH_H_
#define TARSEL_PRECISION_VCF_PATCH_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"

class vcf_Patch : public ebs_Object {
 public:
  vcf_Patch() = default;
  vcf_Patch(const vcf_Patch& patchA) : ert_RefCounted(), ebs_Object() { operator=(patchA); }
  ~vcf_Patch() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The seven stored values and the table pointers.
  vcf_Patch& operator=(const vcf_Patch& patchA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "width =", "height =", "img width =", "img height
  // =", "int width =", "x =", "y =" (padded to 12, "img height = " to 13).
  // Reading clears the table pointers.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // A |widthA| × |heightA| patch over the tables of a work image of the
  // tables' size, at (0, 0).
  void init(int32 widthA, int32 heightA, const eim_IntImage& sumA, const eim_IntImage& sqrSumA);
  // The patch at (xA, yA); the caller keeps it inside the image.
  void moveTo(int32 xA, int32 yA);

  // The record "vcf_Patch" (0x427004).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  int32 heightE = 0;
  int32 imgWidthE = 0;
  int32 imgHeightE = 0;
  int32 intWidthE = 0;
  int32 xE = 0;
  int32 yE = 0;
  const int32* sumE = nullptr;
  const int32* sqrSumE = nullptr;

 private:
  const int32* sumBaseE = nullptr;
  const int32* sqrSumBaseE = nullptr;
};

#endif  // TARSEL_PRECISION_VCF_PATCH_H_
