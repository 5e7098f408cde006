/*
 * Gives the wave atom its class record, stream form, integrity test, transforms and response by
 * handing its own fields to templates that work on any atom type with the same field names. The
 * grid side n is not stored in the atom, so callers pass the same n to the check, the transforms
 * and the response.
 */
#include "tarsel_legacy/modules/facefinder/vlf_compactwavedata.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vlf_CompactWaveData::classId() const { return vlf_classIdArr[0x0A]; }

esm_OutStream& vlf_CompactWaveData::write(esm_OutStream& outA) const {
  vlf_writeWaveFields(outA, *this);
  return outA;
}

esm_InStream& vlf_CompactWaveData::read(esm_InStream& inA) {
  vlf_readWaveFields(inA, *this);
  return inA;
}

void vlf_CompactWaveData::checkIntegrity(int32 patchWidthA, int32 patchHeightA, int32 nA) const {
  if (!vlf_waveFits(*this, patchWidthA, patchHeightA, nA)) {
    throw ert_Error(
        "void vlf_CompactWaveData::checkIntegrity( int32 patchWidthA, int32 patchHeightA, int32 "
        "nA ) const:\nIntegrity test failed");
  }
}

void vlf_CompactWaveData::rotateRight(int32 patchHeightA, int32 nA) {
  // The side passed is the one the region is mirrored along: the height here and in mirrorY(), the
  // width in the other two. The wave vector turns along, (kx, ky) becoming (−ky, kx).
  vlf_transformWave(*this, 0, patchHeightA, nA);
}
void vlf_CompactWaveData::rotateLeft(int32 patchWidthA, int32 nA) {
  vlf_transformWave(*this, 1, patchWidthA, nA);
}
void vlf_CompactWaveData::mirrorX(int32 patchWidthA, int32 nA) {
  vlf_transformWave(*this, 2, patchWidthA, nA);
}
void vlf_CompactWaveData::mirrorY(int32 patchHeightA, int32 nA) {
  vlf_transformWave(*this, 3, patchHeightA, nA);
}

float vlf_CompactWaveData::response(const int32* sumA, const int32* sqSumA, int32 rowA, int32 nA,
                                    float minVarianceA, float invN2A) const {
  return vlf_waveResponse<1>(sumA, sqSumA, rowA, x, y, w, h, kx, ky, gaussStart, gaussStep, nA,
                            minVarianceA, invN2A);
}
