#include "tarsel_legacy/modules/facecode/vfh_bitimgrelator.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"

namespace {

constexpr const char* bitImgRelatorSimSignature =
    "float vfh_BitImgRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";

// Whether two displacements differ by a squared length below |maxDevA|².
inline bool bitImgLinked(const ets_Int2DVec& aA, const ets_Int2DVec& bA, int64 maxDev2A) {
  const int64 dxL = static_cast<int64>(aA.xE) - bA.xE;
  const int64 dyL = static_cast<int64>(aA.yE) - bA.yE;
  return dxL * dxL + dyL * dyL < maxDev2A;
}

// The labelling rule for a linked pair: the first point's label wins.
void bitImgJoin(ebs_IntArr& labelsA, int32 firstA, int32 secondA, int32& nextLabelA) {
  int32& firstL = labelsA[firstA];
  int32& secondL = labelsA[secondA];
  if (firstL != 0 && secondL != 0) {
    const int32 fromL = secondL;
    const int32 toL = firstL;
    for (int32 i = 0; i < labelsA.size(); ++i) {
      if (labelsA[i] == fromL) labelsA[i] = toL;
    }
  } else if (firstL != 0) {
    secondL = firstL;
  } else if (secondL != 0) {
    firstL = secondL;
  } else {
    firstL = nextLabelA;
    secondL = nextLabelA;
    ++nextLabelA;
  }
}

}  // namespace

float vfh_coherenceScore(const ets_Int2DVecArr& dispArrA, int32 rowsA, int32 colsA, int32 maxDevA,
                         ebs_IntArr& labelsA) {
  const int32 countL = rowsA * colsA;
  labelsA.size(countL);
  labelsA.fill(0);
  // The sum over the number of points: a grid of no points would divide 0
  // by 0; its score is 0.
  if (countL <= 0) return 0.0f;
  const int64 maxDev2L = static_cast<int64>(maxDevA) * maxDevA;
  int32 nextLabelL = 1;
  for (int32 r = 0; r < rowsA; ++r) {
    for (int32 c = 0; c + 1 < colsA; ++c) {
      const int32 pL = r * colsA + c;
      if (bitImgLinked(dispArrA[pL], dispArrA[pL + 1], maxDev2L)) {
        bitImgJoin(labelsA, pL, pL + 1, nextLabelL);
      }
    }
  }
  for (int32 r = 0; r + 1 < rowsA; ++r) {
    for (int32 c = 0; c < colsA; ++c) {
      const int32 pL = r * colsA + c;
      if (bitImgLinked(dispArrA[pL], dispArrA[pL + colsA], maxDev2L)) {
        bitImgJoin(labelsA, pL, pL + colsA, nextLabelL);
      }
    }
  }
  std::vector<int32> sortedL(labelsA.dataE, labelsA.dataE + countL);
  std::sort(sortedL.begin(), sortedL.end(), std::greater<int32>());
  int64 sumL = 0;
  for (size_t i = 0; i < sortedL.size();) {
    size_t endL = i + 1;
    while (endL < sortedL.size() && sortedL[endL] == sortedL[i]) ++endL;
    const int64 runL = static_cast<int64>(endL - i);
    if (sortedL[i] != 0 && runL >= 3) sumL += runL - 2;
    i = endL;
  }
  return std::min(static_cast<float>(sumL) / static_cast<float>(countL), 1.0f);
}

const ebs_ClassId& vfh_BitImgRelator::staticClassId() { return vfh_classIdArr[0x18]; }

ebs_Object& vfh_BitImgRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_BitImgRelator>(
      objectA, "ebs_Object& vfh_BitImgRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfh_BitImgRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfh_BitImgRelator& vfh_BitImgRelator::operator=(const vfh_BitImgRelator& relatorA) {
  if (&relatorA == this) return *this;
  patchWidthE = relatorA.patchWidthE;
  searchWidthE = relatorA.searchWidthE;
  maxDevE = relatorA.maxDevE;
  refGraphE = relatorA.refGraphE;
  patchBitE = relatorA.patchBitE;
  colsE = relatorA.colsE;
  return *this;
}

esm_OutStream& vfh_BitImgRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "patch width =  ", patchWidthE);
  evc_writeField(outA, "search width = ", searchWidthE);
  evc_writeField(outA, "max dev =      ", maxDevE);
  evc_writeField(outA, "ref graph =    ", refGraphE);
  evc_writeField(outA, "patch bit =    ", patchBitE);
  evc_writeField(outA, "cols =         ", colsE);
  return outA;
}

esm_InStream& vfh_BitImgRelator::read(esm_InStream& inA) {
  vfh_BitImgRelator readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "search width =", readL.searchWidthE);
  evc_readField(inA, "max dev =", readL.maxDevE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "patch bit =", readL.patchBitE);
  evc_readField(inA, "cols =", readL.colsE);
  operator=(readL);
  return inA;
}

float vfh_BitImgRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const vfh_BitImgCue* cue1L = vfh_asBitImgCue(cue1A);
  const vfh_BitImgCue* cue2L = vfh_asBitImgCue(cue2A);
  if (cue1L == nullptr || cue2L == nullptr) {
    throw ert_Error("%s: cues must be vfh_BitImgCue", bitImgRelatorSimSignature);
  }
  if (patchWidthE != 32 && patchWidthE != 16) {
    throw ert_Error("%s:\npatch width %i is not supported", bitImgRelatorSimSignature, patchWidthE);
  }
  // The rows are the grid nodes over cols: cols 0 would divide by zero.
  if (colsE == 0) throw ert_Error("%s:\ncols (%i) must not be 0", bitImgRelatorSimSignature, colsE);
  // The reference graph is otherwise copied unchecked; an empty reference
  // (or another class) would be read as a graph that is not there.
  const egp_SpatialGraph& refL =
      vfh_requiredRef<egp_SpatialGraph>(refGraphE, "ref graph", bitImgRelatorSimSignature);
  if (cue1L->refGraphE.empty()) throw ert_Error("%s:\ncue1A has no graph", bitImgRelatorSimSignature);
  const egp_SpatialGraph& cueGraphL =
      vfh_requiredRef<egp_SpatialGraph>(cue1L->refGraphE, "cue1A's ref graph", bitImgRelatorSimSignature);

  // The grid: the reference carried onto the first cue's graph.
  workGraphE = refL;
  workGraphE.map(egp_rbfMap2D(refL, cueGraphL, ets_RIGID_MIRROR, ege_RBF_THIN_PLATE_SPLINE));
  // A bit beyond 31 would shift the mask out of its word (undefined); the
  // bit is taken modulo 32.
  const ebs_Flags32 maskL = patchBitE == -1 ? ebs_Flags32(0xFFFFFFFFu)
                                            : ebs_Flags32(uint32{1} << (static_cast<uint32>(patchBitE) & 31u));
  const ebs_IntArr indexL = workGraphE.indexArr(maskL);
  const int32 countL = indexL.size();
  if (countL % colsE != 0) throw ert_Error("%s:\ncols, rows mismatch", bitImgRelatorSimSignature);
  const int32 rowsL = countL / colsE;

  // In 64 bits: the widths come from stored models.
  const int64 reachL = (static_cast<int64>(searchWidthE) + patchWidthE) >> 1;
  const int32 halfPatchL = patchWidthE / 2;
  const int64 halfSearchL = searchWidthE / 2;
  gridE.size(countL);
  dispArrE.size(countL);
  uint32 patchL[32];
  for (int32 i = 0; i < countL; ++i) {
    // Truncated towards zero; a position beyond the 32-bit range (or NaN)
    // has no such integer and saturates (NaN gives 0).
    const ets_Float3DVec& posL = workGraphE.position(indexL[i]);
    int64 xL = ebs_saturatingCast<int32>(posL.xE);
    int64 yL = ebs_saturatingCast<int32>(posL.yE);
    xL = std::max(std::min(xL, cue1L->widthE - reachL - 1), reachL + 1);
    yL = std::max(std::min(yL, cue1L->height() - reachL - 1), reachL + 1);
    const int32 px = ebs_saturatingCast<int32>(static_cast<double>(xL - halfPatchL));
    const int32 py = ebs_saturatingCast<int32>(static_cast<double>(yL - halfPatchL));
    gridE[i] = ets_Int2DVec(ebs_saturatingCast<int32>(static_cast<double>(xL)),
                            ebs_saturatingCast<int32>(static_cast<double>(yL)));
    const int32 sxL = ebs_saturatingCast<int32>(static_cast<double>(px - halfSearchL));
    const int32 syL = ebs_saturatingCast<int32>(static_cast<double>(py - halfSearchL));
    // A search of no start position leaves the best position untouched; it
    // starts at the patch's own place, so the displacement is then (0, 0)
    // rather than an undefined value.
    int32 bestXL = px;
    int32 bestYL = py;
    if (patchWidthE == 32) {
      cue1L->getPatch32(px, py, patchL);
      cue2L->bestMatch32(sxL, syL, searchWidthE, searchWidthE, patchL, bestXL, bestYL);
    } else {
      cue1L->getPatch16(px, py, patchL);
      cue2L->bestMatch16(sxL, syL, searchWidthE, searchWidthE, patchL, bestXL, bestYL);
    }
    dispArrE[i] = ets_Int2DVec(bestXL - px, bestYL - py);
  }
  rowsE = rowsL;
  const float scoreL = vfh_coherenceScore(dispArrE, rowsL, colsE, maxDevE, labelArrE);
  ++callCountE;
  return scoreL;
}
