// One atom of a compact wave feature: an n × n grid of w × h cells at
// (x, y) (n from the feature), its mean-free cell sums weighted by a plane
// wave of (kx, ky) / 256 cycles per cell and an optional Gaussian window;
// the energy relative to the region's variance, quantised by 15
// thresholds.
#ifndef TARSEL_FACEFINDER_VLF_COMPACTWAVEDATA_H_
#define TARSEL_FACEFINDER_VLF_COMPACTWAVEDATA_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class vlf_CompactWaveData {
 public:
  vlf_CompactWaveData() = default;
  vlf_CompactWaveData(const vlf_CompactWaveData&) = default;
  virtual ~vlf_CompactWaveData() = default;
  vlf_CompactWaveData& operator=(const vlf_CompactWaveData&) = default;
  virtual const ebs_ClassId& classId() const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  // 1 ≤ n ≤ 255, x + n · w ≤ width, y + n · h ≤ height and a window that
  // stays in its 256-entry table (gaussStart + (n − 1) · gaussStep ≤ 255),
  // or "Integrity test failed".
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
};

// The wave atom fields of both libraries' stream forms, after x … ky.
template <class Atom>
void vlf_writeWaveFields(esm_OutStream& outA, const Atom& atomA);
template <class Atom>
void vlf_readWaveFields(esm_InStream& inA, Atom& atomA);
// The integrity test of either library's wave atom.
template <class Atom>
bool vlf_waveFits(const Atom& atomA, int32 patchWidthA, int32 patchHeightA, int32 nA);
// The four transforms (op as vlf_rectShapeAfter's).
template <class Atom>
void vlf_transformWave(Atom& atomA, int32 opA, int32 patchSideA, int32 nA);

#include "tarsel_legacy/modules/facefinder/vlf_compactwavedata_inl.h"

#endif  // TARSEL_FACEFINDER_VLF_COMPACTWAVEDATA_H_
