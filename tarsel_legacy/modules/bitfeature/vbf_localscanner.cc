/*
 * Scans a patch over a reduced image and converts between scan positions, running indices and
 * input pixels. setImage() must come first: it reduces the image at phase (0, 0), builds the bit
 * image and loads the first row. next(), goTo() and goToIndex() then move the patch, and
 * nextPhase() repeats the reduction one input pixel further on. The scan state is mutable, so even
 * const methods change it, and two scans cannot share one scanner at the same time.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_localscanner.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scanner.h"

namespace {
constexpr int32 vbfLocalScannerVersion = 100;
// The class name in this text is part of the message that the unit test compares.
constexpr const char* vbfLocalGoToSignature = "void vbf_Scanner::goTo( int32 xA, int32 yA ) const";
}  // namespace

const ebs_ClassId& vbf_LocalScanner::staticClassId() { return vbf_classIdArr[0x13]; }

ebs_Object& vbf_LocalScanner::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vbf_LocalScanner>(
      objectA, "ebs_Object& vbf_LocalScanner::operator=( const ebs_Object& objectA ) : "));
}

// Copies settings only. Images, region and scan position stay behind, so a copy needs its own
// setImage() before it can scan.
vbf_LocalScanner& vbf_LocalScanner::operator=(const vbf_LocalScanner& scannerA) {
  patchWidthE = scannerA.patchWidthE;
  patchHeightE = scannerA.patchHeightE;
  scaleExpE = scannerA.scaleExpE;
  paramE = scannerA.paramE;
  return *this;
}

void vbf_LocalScanner::freeWorkMemory() {
  sourceE.size(0, 0);
  workE.size(0, 0);
  halfE.size(0, 0);
  bitsE.size(0, 0);
  // Swapping with an empty vector releases the storage, which clear() would keep. The emptied
  // region below makes next() stop and goTo() refuse until setImage() is called again.
  std::vector<uint32>().swap(rowWordsE);
  builderE.freeWorkMemory();
  bitWidthE = bitHeightE = 0;
  regionE.set(0, 0, 0, 0);
}

void vbf_LocalScanner::setImage(const eim_ByteImage& imageA, const vbf_BitParam& paramA) const {
  static const char* const signatureL =
      "void vbf_LocalScanner::setImage( const eim_ByteImage& imageA, const vbf_BitParam& bitParamA ) const";
  // The scale exp and the patch size are otherwise used unchecked: a
  // shift by a negative count or by the word's width is undefined, and
  // for the patch see vbf_scanPatchFits.
  if (scaleExpE < 0 || scaleExpE > vbf_maxScaleExp) vbf_throw(signatureL, "scale exp %i out of range", scaleExpE);
  if (!vbf_scanPatchFits(patchWidthE, patchHeightE)) vbf_throw(signatureL, "patch size %i x %i out of range", patchWidthE, patchHeightE);
  // Each phase is reduced anew from the unreduced source, so that is kept. At scale exp 0 there is
  // a single phase and the image itself is the work image.
  if (scaleExpE > 0) {
    sourceE = imageA;
  } else {
    workE = imageA;
  }
  paramE = paramA;
  pxE = pyE = 0;
  srcRegionE.set(0, 0, imageA.widthE, imageA.heightE);
  reduce();
  createBitImage();
  startRegion();
}

void vbf_LocalScanner::reduce() const {
  if (scaleExpE <= 0) return;
  // The phase is applied at full resolution, in the first halving alone; the later ones start at
  // 0. At scale exp 2 the phases run from 0 to 3 on each axis, 16 in total.
  vbf_halveImage(sourceE, pxE, pyE, workE);
  for (int32 i = 1; i < scaleExpE; ++i) {
    vbf_halveImage(workE, 0, 0, halfE);
    workE = halfE;
  }
}

bool vbf_LocalScanner::nextPhase() const {
  // After the last phase neither counter moves, so the scanner stays on that phase when false is
  // returned.
  const int32 phasesL = 1 << std::max(scaleExpE, 0);
  if (pxE + 1 < phasesL) {
    ++pxE;
  } else if (pyE + 1 < phasesL) {
    pxE = 0;
    ++pyE;
  } else {
    return false;
  }
  reduce();
  createBitImage();
  // createBitImage() has widened the region to the whole bit image; this brings back the caller's
  // region and restarts the scan in it.
  setSrcRegion(srcRegionE);
  return true;
}

void vbf_LocalScanner::setBitParam(const vbf_BitParam& paramA) const {
  // Changed parameters also reset the region through createBitImage(), so a caller with a narrower
  // one must call setSrcRegion() again.
  if (!paramE.operator==(paramA)) {
    paramE = paramA;
    createBitImage();
  }
  startRegion();
}

void vbf_LocalScanner::setSrcRegion(const ets_IntRect& rectA) const {
  srcRegionE = rectA;
  const int32 sL = std::max(scaleExpE, 0);
  // Both corners are shifted down and clipped to the bit image: (4, 6) to (40, 40) at scale exp 1
  // becomes (2, 3) to (20, 20). The phase is left out here and added back in position().
  regionE.set(std::max(0, rectA.x1() >> sL), std::max(0, rectA.y1() >> sL), std::min(bitWidthE, rectA.x2() >> sL),
              std::min(bitHeightE, rectA.y2() >> sL));
  startRegion();
}

void vbf_LocalScanner::createBitImage() const {
  const vbf_BitImageSize sizeL = builderE.build(workE, paramE, 0, 0, "void vbf_LocalScanner::createBitImage() const",
                                                " image is too small", bitsE);
  bitWidthE = sizeL.widthE;
  bitHeightE = sizeL.heightE;
  // The row words are still those of the former image here; startRegion() has to follow before
  // patchWords() is used.
  regionE.set(0, 0, bitWidthE, bitHeightE);
}

void vbf_LocalScanner::startRegion() const {
  xE = regionE.x1();
  yE = regionE.y1();
  // Sized for the full bit width, because patchWords() adds the absolute column xE, not one
  // relative to the region.
  rowWordsE.assign(static_cast<size_t>(std::max(bitWidthE, 0)), 0u);
  loadRow();
}

void vbf_LocalScanner::loadRow() const {
  vbf_loadRowWords(bitsE, yE, std::max(regionE.x1(), 0), std::min(regionE.x2(), bitWidthE), rowWordsE.data());
}

bool vbf_LocalScanner::next() const {
  // The upper bound is exclusive: columns 2 to 20 with patch width 8 give x = 2 to 11, which is 10
  // positions and equals rowLength().
  if (xE + 1 < regionE.x2() - patchWidthE) {
    ++xE;
    return true;
  }
  if (!(yE + 1 < regionE.y2() - patchHeightE)) return false;
  ++yE;
  xE = regionE.x1();
  loadRow();
  return true;
}

void vbf_LocalScanner::goTo(int32 xA, int32 yA) const {
  if (xA < regionE.x1() || xA >= regionE.x2() - patchWidthE) vbf_throw(vbfLocalGoToSignature, "xA out of range");
  // The column moves before the row is checked: a refused row keeps the new column.
  xE = xA;
  // The row words depend on the row only, so a move within the current row needs no reload.
  if (yA == yE) return;
  if (yA < regionE.y1() || yA >= regionE.y2() - patchHeightE) vbf_throw(vbfLocalGoToSignature, "yA out of range");
  yE = yA;
  loadRow();
}

void vbf_LocalScanner::goToIndex(int32 indexA) const {
  // A region no wider than the patch has row length 0 or less: taken as 1
  // rather than dividing by zero (goTo then refuses the column).
  const int32 rL = std::max(rowLength(), 1);
  // The inverse of index(): with row length 10 and a region from (2, 3), index 13 goes to (13 % 10
  // + 2, 13 / 10 + 3) = (5, 4).
  goTo(indexA % rL + regionE.x1(), indexA / rL + regionE.y1());
}

ets_Float2DVec vbf_LocalScanner::position(int32 indexA) const {
  // As in goToIndex: no division by a row length of 0.
  const int32 rL = std::max(rowLength(), 1);
  const int32 sL = std::max(scaleExpE, 0);
  // The shift returns to input pixels and the phase is added after it: column 5 at scale exp 1 and
  // phase 1 gives 5 * 2 + 1 = 11. An index is meaningful only with the region and phase it was
  // taken in.
  return ets_Float2DVec(static_cast<float>(((indexA % rL + regionE.x1()) << sL) + pxE),
                        static_cast<float>(((indexA / rL + regionE.y1()) << sL) + pyE));
}

float vbf_LocalScanner::weightedPosition(const ebs_IntArr& idxArrA, const ebs_FloatArr& actArrA,
                                         ets_Float2DVec& outA) const {
  float wL = 0.0f;
  float pxL = 0.0f;
  float pyL = 0.0f;
  float qL = 1.0f;
  // The two arrays are of equal length; a longer one keeps its tail
  // unread rather than the shorter being read past its end.
  const int32 nL = std::min(idxArrA.size(), actArrA.size());
  for (int32 i = 0; i < nL; ++i) {
    const float aL = actArrA[i];
    const ets_Float2DVec posL = position(idxArrA[i]);
    wL += aL;
    pxL += aL * posL.xE;
    pyL += aL * posL.yE;
    // The product of the chances that each candidate is wrong, which presumes activities of at
    // most 1: 0.8 and 0.2 leave 0.2 * 0.8 = 0.16, so 0.84 is returned.
    qL *= 1.0f - aL;
  }
  // Written as a negation so that a NaN sum also ends here instead of reaching the division.
  if (!(wL > 0.0f)) {
    outA = ets_Float2DVec(0.0f, 0.0f);
    return 0.0f;
  }
  const float unitL = static_cast<float>(1 << std::max(scaleExpE, 0));
  outA = ets_Float2DVec(pxL / wL + static_cast<float>(patchWidthE) * unitL / 2.0f,
                        pyL / wL + static_cast<float>(patchHeightE) * unitL / 2.0f);
  return 1.0f - qL;
}

esm_OutStream& vbf_LocalScanner::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vbfLocalScannerVersion, true);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "scale exp =    ", scaleExpE);
  return outA;
}

esm_InStream& vbf_LocalScanner::read(esm_InStream& inA) {
  // Starts as a copy of this scanner because the form holds no bit parameters; the assignment at
  // the end would otherwise replace them by defaults.
  vbf_LocalScanner readL(*this);
  erf_readHeader(inA, readL, vbfLocalScannerVersion, true);
  erf_readField(inA, "patch width =", readL.patchWidthE);
  erf_readField(inA, "patch height =", readL.patchHeightE);
  erf_readField(inA, "scale exp =", readL.scaleExpE);
  operator=(readL);
  return inA;
}
