/*
 * Scans a grey image with a fixed-size patch at growing scales. setImage puts the image, filtered
 * if asked, into the work image; toScale then halves that as far as the scale allows,
 * createBitImage builds the bits, and setRegion places the position and loads its row words.
 * Callers step with next or goTo and change scale with nextScale or goToScale, so setImage has to
 * come first. The const methods share this mutable state, so one scanner serves one scan at a
 * time. Indices depend on the current bit image or region and lose their meaning when the scale
 * changes.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_scanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

namespace {
// Stands as 1.03 in the text form. A new stored field needs a higher number here and its own
// version test in readFields, or older forms would be read for a field they lack.
constexpr int32 vbfScannerVersion = 103;

ets_IntRect vbfScannerRect(int32 x1A, int32 y1A, int32 x2A, int32 y2A) {
  ets_IntRect rectL;
  rectL.set(x1A, y1A, x2A, y2A);
  return rectL;
}
constexpr const char* vbfScannerBitSignature = "void vbf_Scanner::createBitImage() const";

// Filters |countA| values |strideA| apart from |inA| into |outA|.
void vbfFilterLine(const uint8* inA, uint8* outA, int32 countA, int32 strideA) {
  // A line of fewer than 5 values has no filtered value whose value its
  // ends could take (the 5 taps would read outside it): it is copied.
  if (countA < 5) {
    for (int32 i = 0; i < countA; ++i) outA[i * strideA] = inA[i * strideA];
    return;
  }
  for (int32 i = 2; i < countA - 2; ++i) {
    const uint8* pL = inA + static_cast<int64>(i) * strideA;
    const int32 sumL = -pL[-2 * strideA] + 2 * pL[-strideA] + 6 * pL[0] + 2 * pL[strideA] - pL[2 * strideA];
    // The positive taps add up to 10, so a sum can reach 2550, and from 2048 on the shift would
    // give 256 or more and wrap in a uint8. Both ends are therefore clamped before the cast. A
    // single 80 among zeros gives 480 >> 3 = 60 at its own place and 160 >> 3 = 20 beside it.
    outA[static_cast<int64>(i) * strideA] = static_cast<uint8>(sumL < 0 ? 0 : (sumL > 2047 ? 255 : sumL >> 3));
  }
  // Must follow the loop, since it copies filtered values. With exactly 5 values index 2 is the
  // only filtered one, and both ends take it.
  outA[0] = outA[strideA] = outA[2 * strideA];
  const int64 lastL = static_cast<int64>(countA - 3) * strideA;
  outA[lastL + strideA] = outA[lastL + 2 * strideA] = outA[lastL];
}
}  // namespace

void vbf_preFilter(const eim_ByteImage& imageA, eim_ByteImage& outA) {
  const int32 wL = imageA.widthE;
  const int32 hL = imageA.heightE;
  eim_ByteImage rowsL(wL, hL);
  for (int32 y = 0; y < hL; ++y) {
    vbfFilterLine(imageA.dataE + static_cast<int64>(y) * wL, rowsL.dataE + static_cast<int64>(y) * wL, wL, 1);
  }
  outA.size(wL, hL);
  // The column pass runs the same filter with a stride of one row, reading the finished row pass
  // from rowsL. A separate buffer is needed because each output depends on neighbours that must
  // not have been overwritten yet.
  for (int32 x = 0; x < wL; ++x) vbfFilterLine(rowsL.dataE + x, outA.dataE + x, hL, wL);
}

const ebs_ClassId& vbf_Scanner::staticClassId() { return vbf_classIdArr[0x01]; }

ebs_Object& vbf_Scanner::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vbf_Scanner>(
      objectA, "ebs_Object& vbf_Scanner::operator=( const ebs_Object& objectA ) : "));
}

// Copies the settings only. Work image, bits, region and position stay those of the target, so a
// scanner that received new settings needs setImage before it scans with them.
vbf_Scanner& vbf_Scanner::operator=(const vbf_Scanner& scannerA) {
  patchWidthE = scannerA.patchWidthE;
  patchHeightE = scannerA.patchHeightE;
  minScaleE = scannerA.minScaleE;
  maxScaleE = scannerA.maxScaleE;
  scaleStepE = scannerA.scaleStepE;
  borderWidthE = scannerA.borderWidthE;
  borderHeightE = scannerA.borderHeightE;
  preFilterE = scannerA.preFilterE;
  minWidthE = scannerA.minWidthE;
  minHeightE = scannerA.minHeightE;
  return *this;
}

void vbf_Scanner::freeWorkMemory() {
  workE.size(0, 0);
  halfE.size(0, 0);
  bitsE.size(0, 0);
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<uint32>().swap(rowWordsE);
  builderE.freeWorkMemory();
  bitWidthE = bitHeightE = 0;
  regionE.set(0, 0, 0, 0);
}

void vbf_Scanner::setImage(const eim_ByteImage& imageA, const vbf_BitParam& paramA) const {
  static const char* const signatureL =
      "void vbf_Scanner::setImage( const eim_ByteImage& imageA, const vbf_BitParam& bitParamA ) const";
  // The min scale must be at least 1, but nothing refuses a smaller one
  // there: its resampling would read the pixel after the last of the work
  // image.
  if (!(minScaleE >= 1.0f)) {
    vbf_throw(signatureL, "minScaleE == %f < 1.0 is not allowed", static_cast<double>(minScaleE));
  }
  // The patch size is otherwise used unchecked (see vbf_scanPatchFits).
  if (!vbf_scanPatchFits(patchWidthE, patchHeightE)) {
    vbf_throw(signatureL, "patch size %i x %i out of range", patchWidthE, patchHeightE);
  }
  // Both checks above come before the first change of state, so a refused call leaves the work
  // image and position of the previous scan in place.
  if (preFilterE) {
    vbf_preFilter(imageA, workE);
  } else {
    workE = imageA;
  }
  scaleE = minScaleE;
  paramE = paramA;
  // One pixel more than the patch is asked for because next needs x + patch width to be strictly
  // below the region's end. A 100 x 80 image with a 24 x 24 patch gives min(100 / 25, 80 / 25) =
  // 3.2. The default minimum sizes of -1 have no effect here.
  const float wL = static_cast<float>(std::max(patchWidthE + 1, minWidthE));
  const float hL = static_cast<float>(std::max(patchHeightE + 1, minHeightE));
  effMaxScaleE = std::min(static_cast<float>(imageA.widthE) / wL, static_cast<float>(imageA.heightE) / hL);
  // A negative maxScaleE means no limit besides the image size.
  if (maxScaleE >= 0.0f) effMaxScaleE = std::min(effMaxScaleE, maxScaleE);
  // The work image is at full size again, so the count of halvings restarts before toScale relies
  // on it.
  levelE = 0;
  toScale(scaleE);
}

void vbf_halveImage(const eim_ByteImage& imageA, int32 pxA, int32 pyA, eim_ByteImage& outA) {
  const int32 wL = std::max(imageA.widthE - pxA, 0) / 2;
  const int32 hL = std::max(imageA.heightE - pyA, 0) / 2;
  // outA is resized before imageA is read, so the two must be different images.
  outA.size(wL, hL);
  const int32 rowL = imageA.widthE;
  for (int32 y = 0; y < hL; ++y) {
    const uint8* r0L = imageA.dataE + static_cast<int64>(pyA + 2 * y) * rowL + pxA;
    const uint8* r1L = r0L + rowL;
    uint8* outL = outA.dataE + static_cast<int64>(y) * wL;
    for (int32 x = 0; x < wL; ++x) {
      outL[x] = static_cast<uint8>((r0L[2 * x] + r0L[2 * x + 1] + r1L[2 * x] + r1L[2 * x + 1] + 2) >> 2);
    }
  }
}

// Goes through halfE because vbf_halveImage cannot work in place. levelE has to rise with each
// halving, since createBitImage derives the resampling step from it.
void vbf_Scanner::halve() const {
  vbf_halveImage(workE, 0, 0, halfE);
  workE = halfE;
  ++levelE;
}

// The comparison is strict: scale 2.0 stays at level 0 with step 2.0, while 2.5 is halved once and
// resampled with step 1.25. Halved pixels cannot be recovered, which is why scales may only grow
// until the next setImage. scaleE must be set before createBitImage reads it.
void vbf_Scanner::toScale(float scaleA) const {
  while (std::ldexp(1.0, levelE + 1) < scaleA) halve();
  scaleE = scaleA;
  createBitImage();
}

void vbf_Scanner::createBitImage() const {
  // Scale 2.5 at level 1 gives 1.25 * 65536 = 81920; a remaining fraction is dropped.
  stepE = static_cast<uint32>(std::ldexp(static_cast<double>(scaleE), -levelE) * 65536.0);
  const vbf_BitImageSize sizeL = builderE.buildScaled(workE, stepE, paramE, borderWidthE, borderHeightE,
                                                      vbfScannerBitSignature, " scaled image is too small", bitsE);
  bitWidthE = sizeL.widthE;
  bitHeightE = sizeL.heightE;
  // Needs the new sizes already stored, because setRegion clamps to them and sizes the row words
  // by them.
  resetRegion();
}

void vbf_Scanner::setBitParam(const vbf_BitParam& paramA) const {
  if (!paramE.operator==(paramA)) {
    paramE = paramA;
    createBitImage();
    return;
  }
  // With equal parameters the bits are kept and so is the current region; only the position
  // returns to its first corner. A rebuild, by contrast, widens the region to the whole bit image.
  setRegion(regionE);
}

bool vbf_Scanner::nextScale() const {
  const float sL = scaleStepE * scaleE;
  // Only a next scale not below the effective maximum ends the series; with
  // a step of 1 or less (or one lost in the float product) the scale would
  // never grow and a scan never end, so such a step ends it too.
  if (!(sL < effMaxScaleE) || !(sL > scaleE)) return false;
  toScale(sL);
  return true;
}

bool vbf_Scanner::goToScale(float scaleA) const {
  // Nothing is rebuilt here, so region and position survive; a real change of scale resets both.
  if (scaleA == scaleE) return true;
  if (scaleA < scaleE) {
    vbf_throw("void goToScale( float scaleA ) const",
              "scaleA < scaleE: This function can only handle increasing scales");
  }
  if (scaleA > effMaxScaleE) return false;
  toScale(scaleA);
  return true;
}

void vbf_Scanner::resetRegion() const { setRegion(vbfScannerRect(0, 0, bitWidthE, bitHeightE)); }

void vbf_Scanner::setRegion(const ets_IntRect& rectA) const {
  regionE.set(std::max(0, rectA.x1()), std::max(0, rectA.y1()), std::min(bitWidthE, rectA.x2()),
              std::min(bitHeightE, rectA.y2()));
  xE = regionE.x1();
  yE = regionE.y1();
  // The words are indexed by column of the whole bit image, not of the region, so the buffer spans
  // the full width. Columns outside the region stay 0 and must not be read as image bits.
  rowWordsE.assign(static_cast<size_t>(std::max(bitWidthE, 0)), 0u);
  loadRow(yE, regionE.x1(), regionE.x2());
}

void vbf_Scanner::setRegion(int32 indexA, int32 widthA, int32 heightA) const {
  // Without a bit image the index has no column (a division by zero).
  if (bitWidthE <= 0) return setRegion(vbfScannerRect(0, 0, 0, 0));
  const int32 cxL = indexA % bitWidthE;
  const int32 cyL = indexA / bitWidthE;
  // Taken in 64 bits and clamped to the bit image: a pre-scan stride near
  // the int32 limit would overflow the corners.
  const auto clampL = [](int64 vA, int64 hiA) { return static_cast<int32>(std::clamp<int64>(vA, 0, hiA)); };
  // The far corner adds the patch size so that next finds widthA x heightA positions. For column
  // 16, a 24 wide patch and widthA 3, the region runs from 15 to 42, and 27 - 24 = 3 columns
  // remain. Clamping at an edge leaves fewer.
  setRegion(vbfScannerRect(clampL(int64{cxL} - widthA / 2, bitWidthE), clampL(int64{cyL} - heightA / 2, bitHeightE),
                           clampL(int64{cxL} + patchWidthE + widthA - 1, bitWidthE),
                           clampL(int64{cyL} + patchHeightE + heightA - 1, bitHeightE)));
}

void vbf_loadRowWords(const eim_IntImage& bitsA, int32 yA, int32 fromA, int32 toA, uint32* wordsA) {
  const int32 columnsL = bitsA.widthE;
  const int32 wordRowsL = bitsA.heightE;
  const int32 wordRowL = yA >> 5;
  const int32 shiftL = yA & 31;
  // An image without word rows also ends here, before a pointer into its data is formed.
  if (yA < 0 || wordRowL >= wordRowsL) {
    for (int32 c = fromA; c < toA; ++c) wordsA[c] = 0;
    return;
  }
  const uint32* upperL = reinterpret_cast<const uint32*>(bitsA.dataE) + static_cast<int64>(wordRowL) * columnsL;
  const uint32* lowerL = wordRowL + 1 < wordRowsL ? upperL + columnsL : nullptr;
  for (int32 c = fromA; c < toA; ++c) {
    uint32 wordL = upperL[c] >> shiftL;
    // Row 33 has word row 1 and shift 1: bits 1 to 31 of that word move to 0 to 30, and bit 0 of
    // the next word becomes bit 31. A shift of 0 is left out because shifting a 32 bit value by 32
    // is undefined.
    if (shiftL != 0 && lowerL != nullptr) wordL |= lowerL[c] << (32 - shiftL);
    wordsA[c] = wordL;
  }
}

void vbf_Scanner::loadRow(int32 yA, int32 fromA, int32 toA) const {
  vbf_loadRowWords(bitsE, yA, fromA, toA, rowWordsE.data());
}

int64 vbf_Scanner::positionCount() const {
  // Counts what next(1) visits, so there is no + 1: columns 10 to 40 with a 24 wide patch give 6.
  // A region smaller than the patch counts as 0.
  const int64 columnsL = std::max(regionE.x2() - regionE.x1() - patchWidthE, 0);
  const int64 rowsL = std::max(regionE.y2() - regionE.y1() - patchHeightE, 0);
  return columnsL * rowsL;
}

bool vbf_Scanner::next(int32 stepA) const {
  // In 64 bits: a step near the int32 limit would overflow the position.
  if (int64{xE} + stepA < regionE.x2() - patchWidthE) {
    // Moving along the row needs no loading, since patchWords only adds xE to the start of the
    // loaded words.
    xE += stepA;
    return true;
  }
  const int64 rowL = int64{yE} + stepA;
  // The position is still unchanged when the scan ends here.
  if (!(rowL < regionE.y2() - patchHeightE)) return false;
  yE = static_cast<int32>(rowL);
  xE = regionE.x1();
  loadRow(yE, regionE.x1(), regionE.x2());
  return true;
}

bool vbf_Scanner::goTo(int32 xA, int32 yA) const {
  if (regionE.x1() != 0 || regionE.y1() != 0 || regionE.x2() != bitWidthE || regionE.y2() != bitHeightE) {
    vbf_throw("void vbf_Scanner::goTo( int32 xA, int32 yA ) const",
              "This function may not be used when a (sub-) scan region was specified");
  }
  // The unsigned comparison alone would let a bit image narrower than the
  // patch accept any column, and the features read past the row words.
  if (bitWidthE < patchWidthE || static_cast<uint32>(xA) > static_cast<uint32>(bitWidthE - patchWidthE)) {
    return false;
  }
  // The current row is loaded over its full width, as the region was just found to be the whole
  // bit image, so only the column changes.
  if (yA == yE) {
    xE = xA;
    return true;
  }
  if (static_cast<uint32>(yA) >= static_cast<uint32>(bitHeightE - patchHeightE)) return false;
  xE = xA;
  yE = yA;
  loadRow(yE, 0, bitWidthE);
  return true;
}

// Turns image coordinates into bit image coordinates, where the border shifts everything, and then
// into an index within the current region. With scale s and borders 3 and 5, the point (13s, 4s)
// becomes column 16 and row 9. indexToUls undoes this as long as region and scale stay the same.
// The result is not checked against the region.
int32 vbf_Scanner::positionIndex(const ets_Float2DVec& posA) const {
  const int32 xL = borderWidthE + eim_roundToInt(posA.xE / scaleE);
  const int32 yL = borderHeightE + eim_roundToInt(posA.yE / scaleE);
  return (yL - regionE.y1()) * (regionE.x2() - regionE.x1()) + xL - regionE.x1();
}

ets_Float3DVec vbf_Scanner::indexToUls(int32 indexA) const {
  // An empty region would divide by zero.
  const int32 wL = std::max(regionE.x2() - regionE.x1(), 1);
  return ets_Float3DVec(static_cast<float>(indexA % wL + regionE.x1() - borderWidthE) * scaleE,
                        static_cast<float>(indexA / wL + regionE.y1() - borderHeightE) * scaleE, scaleE);
}

ets_Float3DVec vbf_Scanner::bitIndexToUls(int32 indexA) const {
  // Without a bit image the index has no column (a division by zero).
  const int32 wL = std::max(bitWidthE, 1);
  return ets_Float3DVec(static_cast<float>(indexA % wL - borderWidthE) * scaleE,
                        static_cast<float>(indexA / wL - borderHeightE) * scaleE, scaleE);
}

void vbf_Scanner::suppressOverlaps(float thrA, ebs_IntArr& idxArrA, ebs_FloatArr& actArrA) const {
  // At 1 or above no overlap can exceed the limit, so the arrays are returned untouched and
  // unsorted.
  if (!(thrA < 1.0f)) return;
  const int32 pwL = patchWidthE;
  const int32 phL = patchHeightE;
  // A 24 x 24 patch with 0.25 gives 144 pixels. Two patches 12 columns apart share 12 * 24 = 288
  // and the weaker goes; at 18 apart they share exactly 144 and both stay.
  const int32 limitL = static_cast<int32>(static_cast<float>(pwL * phL) * thrA);
  const int32 wL = std::max(bitWidthE, 1);
  // The two arrays are of equal length; a longer one keeps its tail
  // unread rather than the shorter being read past its end.
  int32 nL = std::min(idxArrA.size(), actArrA.size());
  for (int32 i = 0; i + 1 < nL; ++i) {
    // Each round moves the strongest remaining candidate to i and then drops those overlapping it
    // too much, so a dropped candidate never suppresses others.
    int32 bestL = i;
    for (int32 j = i + 1; j < nL; ++j) {
      if (actArrA[j] > actArrA[bestL]) bestL = j;
    }
    std::swap(idxArrA[i], idxArrA[bestL]);
    std::swap(actArrA[i], actArrA[bestL]);
    const int32 xiL = idxArrA[i] % wL;
    const int32 yiL = idxArrA[i] / wL;
    // Runs from the end because a dropped entry is replaced by the last one, which has then
    // already been compared with candidate i. Going upwards would skip the entry moved in.
    for (int32 j = nL - 1; j > i; --j) {
      const int32 dxL = std::abs(idxArrA[j] % wL - xiL);
      const int32 dyL = std::abs(idxArrA[j] / wL - yiL);
      const int32 overlapL = std::max(0, pwL - dxL) * std::max(0, phL - dyL);
      if (overlapL > limitL) {
        --nL;
        idxArrA[j] = idxArrA[nL];
        actArrA[j] = actArrA[nL];
      }
    }
  }
  idxArrA.size(nL);
  actArrA.size(nL);
}

esm_OutStream& vbf_Scanner::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vbfScannerVersion, true);
  writeFields(outA);
  return outA;
}

// The order must match readFields. New fields belong at the end, so that an older form remains a
// leading part of the newer one.
void vbf_Scanner::writeFields(esm_OutStream& outA) const {
  erf_writeField(outA, "patch width =   ", patchWidthE);
  erf_writeField(outA, "patch height =  ", patchHeightE);
  erf_writeField(outA, "min scale =     ", minScaleE);
  erf_writeField(outA, "max scale =     ", maxScaleE);
  erf_writeField(outA, "scale step =    ", scaleStepE);
  erf_writeField(outA, "border width =  ", borderWidthE);
  erf_writeField(outA, "border height = ", borderHeightE);
  erf_writeField(outA, "pre filter = ", preFilterE);
  erf_writeField(outA, "min width =  ", minWidthE);
  erf_writeField(outA, "min height = ", minHeightE);
}

esm_InStream& vbf_Scanner::read(esm_InStream& inA) {
  // Starts as a copy of this scanner, so fields absent from an older form keep their present
  // values.
  vbf_Scanner readL(*this);
  const int32 versionL = erf_readHeader(inA, readL, vbfScannerVersion, true);
  readL.readFields(inA, versionL, "esm_InStream& vbf_Scanner::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

void vbf_Scanner::readFields(esm_InStream& inA, int32 versionA, const char*) {
  vbf_Scanner readL(*this);
  erf_readField(inA, "patch width =", readL.patchWidthE);
  erf_readField(inA, "patch height =", readL.patchHeightE);
  erf_readField(inA, "min scale =", readL.minScaleE);
  erf_readField(inA, "max scale =", readL.maxScaleE);
  erf_readField(inA, "scale step =", readL.scaleStepE);
  if (versionA >= 101) {
    erf_readField(inA, "border width =", readL.borderWidthE);
    erf_readField(inA, "border height =", readL.borderHeightE);
  }
  if (versionA >= 102) erf_readField(inA, "pre filter =", readL.preFilterE);
  if (versionA >= 103) {
    erf_readField(inA, "min width =", readL.minWidthE);
    erf_readField(inA, "min height =", readL.minHeightE);
  }
  // The qualified call bypasses virtual dispatch, so just the scanner's own fields are assigned
  // even when the object is of a derived class.
  vbf_Scanner::operator=(readL);
}
