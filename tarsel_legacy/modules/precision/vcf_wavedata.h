// A wave atom on one channel of the four-channel colour table.
#ifndef TARSEL_PRECISION_VCF_WAVEDATA_H_
#define TARSEL_PRECISION_VCF_WAVEDATA_H_

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

struct vcf_WaveData {
  // The grey atom's form, then "color = ".
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);
  // As the grey atom's, and a channel of 0 … 3.
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA, int32 nA) const;
  void rotateRight(int32 patchHeightA, int32 nA);
  void rotateLeft(int32 patchWidthA, int32 nA);
  void mirrorX(int32 patchWidthA, int32 nA);
  void mirrorY(int32 patchHeightA, int32 nA);
  float response(const int32* sumA, const int32* sqSumA, int32 rowA, int32 nA,
                 float minVarianceA, float invN2A) const;

  uint8 x = 0;
  uint8 y = 0;
  uint8 w = 0;
  uint8 h = 0;
  int8 kx = 0;
  int8 ky = 0;
  uint8 gaussStart = 0;
  uint8 gaussStep = 0;
  float argWeight = 0.0f;
  float argOffset = 0.0f;
  uint8 actShift = 0;
  uint8 thrArr[15] = {};
  int8 actArr[16] = {};
  uint32 color = 0;
};

#endif  // TARSEL_PRECISION_VCF_WAVEDATA_H_
