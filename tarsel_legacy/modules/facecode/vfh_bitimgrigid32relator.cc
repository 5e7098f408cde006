#include "tarsel_legacy/modules/facecode/vfh_bitimgrigid32relator.h"

#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcount.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgrelator.h"

#if VFH_HAS_SHUFFLE_COUNT
#include <immintrin.h>
#endif

namespace {

constexpr const char* rigidSimSignature =
    "float vfh_BitImgRigid32Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* rigidTypedSimSignature =
    "float vfh_BitImgRigid32Relator::sim( const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A ) "
    "const";

// The errors of the 65 vertical shifts of one horizontal shift: for every
// row of the block, its word against the strip's words of all shifts at
// once (a loop over the shifts that the compiler can run in vector lanes).
template <int32 Count>
[[gnu::always_inline]] inline void rigidShiftErrors(const uint32* refA, const uint32* shiftedA, uint32* errA) {
  for (int32 d = 0; d < 65; ++d) errA[d] = 0;
  for (int32 i = 0; i < 32; ++i) {
    const uint32 refL = refA[i];
    const uint32* windowL = shiftedA + i;
    for (int32 d = 0; d < 65; ++d) errA[d] += vfh_bitsOf<Count>(refL ^ windowL[d]);
  }
}

// The block's 32 rows of the first cue's word column.
inline void rigidReference(const vfh_BitImgCue& cue1A, int32 columnA, int32 blockRowA, uint32 refA[32]) {
  for (int32 i = 0; i < 32; ++i) refA[i] = cue1A.row(32 * blockRowA + i)[columnA];
}

// The strip of 96 rows of the second cue from |firstRowA| on, word columns
// |leftA| and |leftA| + 1 joined as 64-bit rows (the left one in the low
// word).
inline void rigidStrip(const vfh_BitImgCue& cue2A, int32 firstRowA, int32 leftA, uint64 stripA[96]) {
  for (int32 j = 0; j < 96; ++j) {
    const uint32* rowL = cue2A.row(firstRowA + j);
    stripA[j] = static_cast<uint64>(rowL[leftA]) | (static_cast<uint64>(rowL[leftA + 1]) << 32);
  }
}

template <int32 Count>
[[gnu::always_inline]] inline ets_Int2DVec rigidBlockMatch(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A,
                                                            int32 columnA, int32 blockRowA) {
  uint32 refL[32];
  rigidReference(cue1A, columnA, blockRowA, refL);
  // The strip starts one block row above.
  const int32 firstRowL = 32 * (blockRowA - 1);
  uint64 stripL[96];
  uint32 shiftedL[96];
  uint32 errL[65];
  uint32 bestErrL = 0xFFFFFFFFu;
  ets_Int2DVec bestL;
  for (int32 pass = 0; pass < 2; ++pass) {
    const int32 leftL = pass == 0 ? columnA - 1 : columnA;
    rigidStrip(cue2A, firstRowL, leftL, stripL);
    const int32 dxFromL = pass == 0 ? -32 : 0;
    const int32 dxToL = pass == 0 ? -1 : 32;
    for (int32 dx = dxFromL; dx <= dxToL; ++dx) {
      // The first pass's windows start dx pixels left of the column's
      // first pixel, bit 32 of the joined rows.
      const int32 shiftL = pass == 0 ? 32 + dx : dx;
      for (int32 j = 0; j < 96; ++j) shiftedL[j] = static_cast<uint32>(stripL[j] >> shiftL);
      rigidShiftErrors<Count>(refL, shiftedL, errL);
      // dy from -32 on: the first smallest error wins.
      for (int32 d = 0; d < 65; ++d) {
        if (errL[d] < bestErrL) {
          bestErrL = errL[d];
          bestL = ets_Int2DVec(dx, d - 32);
        }
      }
    }
  }
  return bestL;
}

VFH_COUNT_TARGET ets_Int2DVec rigidBlockMatchCounted(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A,
                                                     int32 columnA, int32 blockRowA) {
  return rigidBlockMatch<vfh_countInstruction>(cue1A, cue2A, columnA, blockRowA);
}

#if VFH_HAS_SHUFFLE_COUNT
// The same search eight horizontal shifts at a time: the strip's rows
// shifted by the eight amounts side by side, each lane's best vertical shift
// from the vector adders, the lanes taken in the order of their shifts. The
// last shift, dx = 32, is the next word column as it is.
VFH_SHUFFLE_COUNT_TARGET ets_Int2DVec rigidBlockMatchShuffle(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A,
                                                             int32 columnA, int32 blockRowA) {
  uint32 refL[32];
  rigidReference(cue1A, columnA, blockRowA, refL);
  const int32 firstRowL = 32 * (blockRowA - 1);
  uint64 stripL[96];
  alignas(32) uint32 lanesL[8 * 96];
  uint32 laneErrL[8];
  int32 laneStartL[8];
  uint32 bestErrL = 0xFFFFFFFFu;
  ets_Int2DVec bestL;
  for (int32 pass = 0; pass < 2; ++pass) {
    const int32 leftL = pass == 0 ? columnA - 1 : columnA;
    rigidStrip(cue2A, firstRowL, leftL, stripL);
    for (int32 dx0 = pass == 0 ? -32 : 0; dx0 < 32 * pass; dx0 += 8) {
      const int32 shiftL = pass == 0 ? 32 + dx0 : dx0;
      // Lane k holds the row shifted by shiftL + k: the even lanes' shifts
      // in the low words of one vector, the odd lanes' in the high words of
      // another.
      const __m256i evenL = _mm256_setr_epi64x(shiftL, shiftL + 2, shiftL + 4, shiftL + 6);
      const __m256i oddL = _mm256_add_epi64(evenL, _mm256_set1_epi64x(1));
      for (int32 j = 0; j < 96; ++j) {
        const __m256i rowL = _mm256_set1_epi64x(static_cast<int64>(stripL[j]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanesL + 8 * j),
                           _mm256_blend_epi32(_mm256_srlv_epi64(rowL, evenL),
                                              _mm256_slli_epi64(_mm256_srlv_epi64(rowL, oddL), 32), 0xAA));
      }
      vfh_laneBest32Shuffle(refL, lanesL, 65, laneErrL, laneStartL);
      for (int32 k = 0; k < 8; ++k) {
        if (laneErrL[k] < bestErrL) {
          bestErrL = laneErrL[k];
          bestL = ets_Int2DVec(dx0 + k, laneStartL[k] - 32);
        }
      }
    }
  }
  uint32 columnL[96];
  uint32 errL[65];
  for (int32 j = 0; j < 96; ++j) columnL[j] = static_cast<uint32>(stripL[j] >> 32);
  vfh_windowErrors32Shuffle(refL, columnL, 65, errL);
  for (int32 d = 0; d < 65; ++d) {
    if (errL[d] < bestErrL) {
      bestErrL = errL[d];
      bestL = ets_Int2DVec(32, d - 32);
    }
  }
  return bestL;
}
#endif

VFH_VECTOR_COUNT_TARGET ets_Int2DVec rigidBlockMatchVector(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A,
                                                           int32 columnA, int32 blockRowA) {
  return rigidBlockMatch<vfh_vectorCountInstruction>(cue1A, cue2A, columnA, blockRowA);
}

}  // namespace

ets_Int2DVec vfh_rigid32BlockMatch(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A, int32 columnA,
                                   int32 blockRowA) {
  switch (vfh_countKind()) {
    case vfh_vectorCountInstruction:
      return rigidBlockMatchVector(cue1A, cue2A, columnA, blockRowA);
#if VFH_HAS_SHUFFLE_COUNT
    case vfh_countShuffle:
      return rigidBlockMatchShuffle(cue1A, cue2A, columnA, blockRowA);
#endif
    case vfh_countInstruction:
      return rigidBlockMatchCounted(cue1A, cue2A, columnA, blockRowA);
    default:
      return rigidBlockMatch<vfh_countSwar>(cue1A, cue2A, columnA, blockRowA);
  }
}

const ebs_ClassId& vfh_BitImgRigid32Relator::staticClassId() { return vfh_classIdArr[0x19]; }

ebs_Object& vfh_BitImgRigid32Relator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_BitImgRigid32Relator>(
      objectA, "ebs_Object& vfh_BitImgRigid32Relator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfh_BitImgRigid32Relator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfh_BitImgRigid32Relator& vfh_BitImgRigid32Relator::operator=(
    const vfh_BitImgRigid32Relator& relatorA) {
  if (&relatorA == this) return *this;
  xbE = relatorA.xbE;
  ybE = relatorA.ybE;
  colsE = relatorA.colsE;
  rowsE = relatorA.rowsE;
  maxDevE = relatorA.maxDevE;
  symmetricE = relatorA.symmetricE;
  return *this;
}

esm_OutStream& vfh_BitImgRigid32Relator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 101);
  evc_writeField(outA, "xb =    ", xbE);
  evc_writeField(outA, "yb =    ", ybE);
  evc_writeField(outA, "cols = ", colsE);
  evc_writeField(outA, "rows = ", rowsE);
  evc_writeField(outA, "max dev = ", maxDevE);
  evc_writeField(outA, "symmetric = ", symmetricE);
  return outA;
}

esm_InStream& vfh_BitImgRigid32Relator::read(esm_InStream& inA) {
  vfh_BitImgRigid32Relator readL;
  const int32 versionL = evc_readHeader(inA, readL, 101);
  evc_readField(inA, "xb =", readL.xbE);
  evc_readField(inA, "yb =", readL.ybE);
  evc_readField(inA, "cols =", readL.colsE);
  evc_readField(inA, "rows =", readL.rowsE);
  evc_readField(inA, "max dev =", readL.maxDevE);
  if (versionL >= 101) evc_readField(inA, "symmetric =", readL.symmetricE);
  operator=(readL);
  return inA;
}

float vfh_BitImgRigid32Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const vfh_BitImgCue* cue1L = vfh_asBitImgCue(cue1A);
  const vfh_BitImgCue* cue2L = vfh_asBitImgCue(cue2A);
  if (cue1L == nullptr || cue2L == nullptr) {
    throw ert_Error("%s: cues must be vfh_BitImgCue", rigidSimSignature);
  }
  const float forwardL = sim(*cue1L, *cue2L);
  if (!symmetricE) return forwardL;
  return (forwardL + sim(*cue2L, *cue1L)) / 2.0f;
}

float vfh_BitImgRigid32Relator::sim(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A) const {
  const int32 wprL = cue1A.wordsPerRow();
  const int32 heightL = cue1A.height();
  if (wprL != cue2A.wordsPerRow() || heightL != cue2A.height()) {
    throw ert_Error("%s: cues have different size", rigidTypedSimSignature);
  }
  // In 64 bits: the fields come from stored models.
  if (xbE < 1 || static_cast<int64>(wprL) < static_cast<int64>(xbE) + colsE + 1) {
    throw ert_Error("%s: grid does not fit into image: xb = %i, cols = %i, width = %i",
                    rigidTypedSimSignature, xbE, colsE, wprL);
  }
  if (ybE < 1 || static_cast<int64>(heightL) < 32 * (static_cast<int64>(ybE) + rowsE + 1)) {
    throw ert_Error("%s: grid does not fit into image: yb = %i, rows = %i, height = %i",
                    rigidTypedSimSignature, ybE, rowsE, heightL);
  }
  dispArrE.size(rowsE * colsE);
  for (int32 r = 0; r < rowsE; ++r) {
    for (int32 c = 0; c < colsE; ++c) {
      dispArrE[r * colsE + c] = vfh_rigid32BlockMatch(cue1A, cue2A, xbE + c, ybE + r);
    }
  }
  return vfh_coherenceScore(dispArrE, rowsE, colsE, maxDevE, labelArrE);
}
