#include "tarsel_legacy/modules/precision/vcf_wavedata.h"

#include "tarsel_legacy/modules/facefinder/vlf_compactwavedata.h"

esm_OutStream& vcf_WaveData::write(esm_OutStream& outA) const {
  vlf_writeWaveFields(outA, *this);
  vlf_writeAtomValue(outA, "color = ", color, true);
  return outA;
}

esm_InStream& vcf_WaveData::read(esm_InStream& inA) {
  vlf_readWaveFields(inA, *this);
  vlf_readAtomValue(inA, "color =", color);
  return inA;
}

// Besides the grid, the colour: the four channel values of a pixel are
// adjacent, so a colour above 3 would read another pixel's values, past the
// table at the last column.
void vcf_WaveData::checkIntegrity(int32 patchWidthA, int32 patchHeightA, int32 nA) const {
  if (!vlf_waveFits(*this, patchWidthA, patchHeightA, nA) || color > 3) {
    throw ert_Error(
        "void vcf_WaveData::checkIntegrity( int32 patchWidthA, int32 patchHeightA, int32 nA ) "
        "const:\nIntegrity test failed");
  }
}

void vcf_WaveData::rotateRight(int32 patchHeightA, int32 nA) {
  vlf_transformWave(*this, 0, patchHeightA, nA);
}
void vcf_WaveData::rotateLeft(int32 patchWidthA, int32 nA) {
  vlf_transformWave(*this, 1, patchWidthA, nA);
}
void vcf_WaveData::mirrorX(int32 patchWidthA, int32 nA) {
  vlf_transformWave(*this, 2, patchWidthA, nA);
}
void vcf_WaveData::mirrorY(int32 patchHeightA, int32 nA) {
  vlf_transformWave(*this, 3, patchHeightA, nA);
}

float vcf_WaveData::response(const int32* sumA, const int32* sqSumA, int32 rowA, int32 nA,
                             float minVarianceA, float invN2A) const {
  // An atom never checked stays on its pixel's four values.
  return vlf_waveResponse<4>(sumA + (color & 3), sqSumA + (color & 3), rowA, x, y, w, h, kx, ky,
                             gaussStart, gaussStep, nA, minVarianceA, invN2A);
}
