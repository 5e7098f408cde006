/*
 * Scores an image window by comparing the mean brightness of paired boxes, read from an integral
 * image, and adding or subtracting one weight per pair. prepare() turns the boxes into offsets for
 * one image width, scale and orientation; activity() calls it when any of these differ from the
 * cached ones, and evaluate() then collects the votes through combineVotes(). Subclasses can
 * supply corridors that end the sum early. The cache is rewritten even by const evaluations, so
 * one set serves one thread at a time.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"

namespace {

constexpr int32 erfDbfSetVersion = 100;
// Patches larger than this are no trained window.
constexpr int32 erfDbfMaxPatch = 1 << 14;

// Halves go away from zero: 12.5 becomes 13.
int32 erfDbfRound(float valueA) { return static_cast<int32>(std::lround(valueA)); }

// Element (x, y) of an integral image read as zero left of and above the
// image and as its last column (row) right of (below) it. The window must
// lie inside the image, which nothing checks: one that reaches outside
// would otherwise be read past the image.
uint32 erfDbfClampedRead(const eim_IntImage& imageA, int64 xA, int64 yA) {
  if (xA < 0 || yA < 0 || imageA.widthE <= 0 || imageA.heightE <= 0) return 0;
  // Beyond the last column or row an integral image would not grow any more, so the clamped
  // element equals the sum with black pixels outside.
  xA = std::min<int64>(xA, imageA.widthE - 1);
  yA = std::min<int64>(yA, imageA.heightE - 1);
  return static_cast<uint32>(imageA.dataE[xA + yA * imageA.widthE]);
}

}  // namespace

const ebs_ClassId& erf_DbfSet::staticClassId() { return erf_classIdArr[0x09]; }

ebs_Object& erf_DbfSet::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<erf_DbfSet>(
      objectA, "ebs_Object& erf_DbfSet::operator=( const ebs_Object& objectA ) : "));
}

erf_DbfSet& erf_DbfSet::operator=(const erf_DbfSet& setA) {
  if (&setA == this) return *this;
  patchWidthE = setA.patchWidthE;
  patchHeightE = setA.patchHeightE;
  rctArrE = setA.rctArrE;
  ffcArrE = setA.ffcArrE;
  rawFfcArrE = setA.rawFfcArrE;
  // The cache itself is not copied; the next evaluation builds it from the new boxes.
  invalidateCache();
  return *this;
}

void erf_DbfSet::invalidateCache() const {
  cacheScaleE = 1;
  // No image with pixels has width 0, so this value alone forces a new prepare().
  cacheWidthE = 0;
  cacheOrientationE = 0;
}

void erf_DbfSet::writeFields(esm_OutStream& outA) const {
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "rct arr = ", rctArrE);
  erf_writeField(outA, "ffc arr = ", ffcArrE);
  erf_writeField(outA, "raw ffc arr = ", rawFfcArrE);
}

void erf_DbfSet::readFields(esm_InStream& inA, const char* signatureA) {
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "rct arr =", rctArrE);
  erf_readField(inA, "ffc arr =", ffcArrE);
  erf_readField(inA, "raw ffc arr =", rawFfcArrE);
  // This comes before the check because the fields are already replaced: offsets of the former
  // boxes must not stay in use if the check refuses the new ones.
  invalidateCache();
  checkBoxes(signatureA);
}

// The boxes are otherwise taken unchecked: corners outside the patch (or a
// patch beyond 2^14 pixels) would overflow the int32 arithmetic of the
// orientations and scales, whose offsets then name other elements than the
// window's. The arrays' lengths need no check: the votes stop at the
// shortest of them.
void erf_DbfSet::checkBoxes(const char* signatureA) const {
  if (patchWidthE < 0 || patchHeightE < 0 || patchWidthE > erfDbfMaxPatch ||
      patchHeightE > erfDbfMaxPatch) {
    erf_inconsistent(signatureA, "patch size");
  }
  for (int32 i = 0; i < rctArrE.sizeE; i += 4) {
    const int32* boxL = rctArrE.dataE + i;
    // Corners are bounds and not pixels, so a corner may equal the patch size, such as 24 in a
    // patch of 24, and a box may have no width.
    if (boxL[0] < 0 || boxL[1] < 0 || boxL[0] > boxL[2] || boxL[1] > boxL[3] ||
        boxL[2] > patchWidthE || boxL[3] > patchHeightE) {
      erf_inconsistent(signatureA, "box outside the patch");
    }
  }
}

esm_OutStream& erf_DbfSet::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfDbfSetVersion, false);
  writeFields(outA);
  return outA;
}

esm_InStream& erf_DbfSet::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, erfDbfSetVersion, false);
  readFields(inA, "esm_InStream& erf_DbfSet::read( esm_InStream& inA )");
  return inA;
}

void erf_DbfSet::prepare(int32 imageWidthA, float scaleA, uint32 orientationA) const {
  // Only the lowest three bits select an orientation; activity() applies the same mask when it
  // compares.
  const uint32 flagsL = orientationA & 7u;
  cacheScaleE = scaleA;
  cacheOrientationE = static_cast<int32>(flagsL);
  cacheWidthE = imageWidthA;
  const int32 boxesL = rctArrE.sizeE / 4;
  offsetArrE.size(4 * boxesL);
  invAreaArrE.size(boxesL);
  boxArrE.assign(static_cast<size_t>(4 * boxesL), 0);
  // The bounds start at 0, so the window's own origin counts as well, even if no box touches it.
  minColE = maxColE = minRowE = maxRowE = 0;
  const int32 wL = patchWidthE - 1;
  const int32 hL = patchHeightE - 1;
  for (int32 b = 0; b < boxesL; ++b) {
    const int32* r = rctArrE.dataE + 4 * b;
    // Bits 0 and 1 act on the window's own axes, then bit 2 transposes.
    int32 x0L = r[0], x1L = r[2], y0L = r[1], y1L = r[3];
    // The sides swap roles so that left stays at or below right. In a patch 24 wide, 0 to 10
    // becomes 13 to 23 and 14 to 24 becomes -1 to 9, so a mirrored box can start left of the
    // window; minColE records that.
    if (flagsL & 1u) {
      x0L = wL - r[2];
      x1L = wL - r[0];
    }
    if (flagsL & 2u) {
      y0L = hL - r[3];
      y1L = hL - r[1];
    }
    int32 leftL = x0L, topL = y0L, rightL = x1L, bottomL = y1L;
    // This must follow the mirroring, which uses the width for x and the height for y as they were
    // before the exchange.
    if (flagsL & 4u) {
      leftL = y0L;
      topL = x0L;
      rightL = y1L;
      bottomL = x1L;
    }
    // Corners are rounded, not widths, so boxes that share a corner still meet after scaling. At
    // scale 1.25, a box from 0 to 10 runs from 0 to 13.
    leftL = erfDbfRound(scaleA * static_cast<float>(leftL));
    topL = erfDbfRound(scaleA * static_cast<float>(topL));
    rightL = erfDbfRound(scaleA * static_cast<float>(rightL));
    bottomL = erfDbfRound(scaleA * static_cast<float>(bottomL));
    int32* o = offsetArrE.dataE + 4 * b;
    const int64 strideL = imageWidthA;
    // The offsets are relative to the window's element, in the order top left, top right, bottom
    // left, bottom right. For a box of 10 by 24 at the origin and an image 48 wide they are 0, 10,
    // 1152 and 1162. They hold for this image width only.
    o[0] = static_cast<int32>(leftL + strideL * topL);
    o[1] = static_cast<int32>(rightL + strideL * topL);
    o[2] = static_cast<int32>(leftL + strideL * bottomL);
    o[3] = static_cast<int32>(rightL + strideL * bottomL);
    // The area comes from the rounded corners, so the mean matches the pixels really summed.
    // evaluate() casts the stored value back to uint32.
    invAreaArrE.dataE[b] = static_cast<int32>(
        erf_invArea(static_cast<int64>(rightL - leftL) * static_cast<int64>(bottomL - topL)));
    // The corners are kept beside the offsets because an offset alone does not tell whether its
    // column or row lies outside the image.
    int32* boxL = boxArrE.data() + 4 * b;
    boxL[0] = leftL;
    boxL[1] = topL;
    boxL[2] = rightL;
    boxL[3] = bottomL;
    minColE = std::min(minColE, leftL);
    maxColE = std::max(maxColE, rightL);
    minRowE = std::min(minRowE, topL);
    maxRowE = std::max(maxRowE, bottomL);
  }
}

// Gives left, top, right and bottom as of the last prepare(), which must have run; boxA is not
// checked against the number of boxes.
void erf_DbfSet::preparedBox(int32 boxA, int32* boxOutA) const {
  for (int32 i = 0; i < 4; ++i) boxOutA[i] = boxArrE[static_cast<size_t>(4 * boxA + i)];
}

template <class Vote>
float erf_DbfSet::combineVotes(Vote voteA) const {
  // The weights, boxes and corridors are otherwise taken to agree; the
  // votes stop at the shortest rather than reading the others past their
  // ends.
  const int32 countL = std::min(std::min(ffcArrE.sizeE, rctArrE.sizeE / 8), corridorCount());
  // A null upper array means no corridors; otherwise both arrays must be present, as the lower one
  // is read without a test of its own.
  const float* uthL = upperThresholds();
  const float* lthL = lowerThresholds();
  float sumL = 0;
  for (int32 i = 0; i < countL; ++i) {
    sumL += voteA(i);
    if (uthL != nullptr) {
      // Leaving the corridor ends the vote and skips the remaining boxes. The score is the
      // overshoot moved away from zero by 0.5: a sum of 1.5 over a limit of 1.2 gives 0.8, and
      // -0.4 under a limit of -0.3 gives -0.6. A sum equal to a limit stays inside.
      if (sumL > uthL[i]) return sumL - uthL[i] + 0.5f;
      if (sumL < lthL[i]) return sumL - lthL[i] - 0.5f;
    }
  }
  // A sum that stayed inside its corridors is halved; without corridors the plain sum is the
  // score.
  return uthL != nullptr ? sumL * 0.5f : sumL;
}

// Needs a prepare() for this image's width; both branches cast the same votes and differ only in
// how they read the corners.
float erf_DbfSet::evaluate(const eim_IntImage& imageA, int32 xA, int32 yA) const {
  const int32* offL = offsetArrE.dataE;
  const int32* invL = invAreaArrE.dataE;
  const float* ffcL = ffcArrE.dataE;
  // The guard is decided once per window: only a window whose boxes reach
  // outside the integral image reads corners one by one.
  const bool insideL = xA + minColE >= 0 && yA + minRowE >= 0 &&
                       static_cast<int64>(xA) + maxColE < imageA.widthE &&
                       static_cast<int64>(yA) + maxRowE < imageA.heightE;
  if (insideL) {
    const int32* baseL = imageA.dataE + xA + static_cast<int64>(yA) * imageA.widthE;
    return combineVotes([&](int32 iA) {
      const int32* oA = offL + 8 * iA;
      // Unsigned arithmetic lets the table entries wrap around: the box sum is still exact as long
      // as it fits 32 bits itself.
      const uint32 sumAL = static_cast<uint32>(baseL[oA[3]]) + static_cast<uint32>(baseL[oA[0]]) -
                           static_cast<uint32>(baseL[oA[2]]) - static_cast<uint32>(baseL[oA[1]]);
      const uint32 sumBL = static_cast<uint32>(baseL[oA[7]]) + static_cast<uint32>(baseL[oA[4]]) -
                           static_cast<uint32>(baseL[oA[6]]) - static_cast<uint32>(baseL[oA[5]]);
      const uint32 meanAL = erf_boxMean(sumAL, static_cast<uint32>(invL[2 * iA]));
      const uint32 meanBL = erf_boxMean(sumBL, static_cast<uint32>(invL[2 * iA + 1]));
      // Only the order of the two means counts, not their distance, and equal means give no vote.
      return meanAL > meanBL ? ffcL[iA] : meanAL < meanBL ? -ffcL[iA] : 0.0f;
    });
  }
  auto boxSumL = [&](int32 boxA) {
    const int32* b = boxArrE.data() + 4 * boxA;
    // The coordinates are widened before the addition, so a far-off window position cannot
    // overflow.
    return erfDbfClampedRead(imageA, int64{xA} + b[2], int64{yA} + b[3]) +
           erfDbfClampedRead(imageA, int64{xA} + b[0], int64{yA} + b[1]) -
           erfDbfClampedRead(imageA, int64{xA} + b[0], int64{yA} + b[3]) -
           erfDbfClampedRead(imageA, int64{xA} + b[2], int64{yA} + b[1]);
  };
  return combineVotes([&](int32 iA) {
    const uint32 meanAL = erf_boxMean(boxSumL(2 * iA), static_cast<uint32>(invL[2 * iA]));
    const uint32 meanBL = erf_boxMean(boxSumL(2 * iA + 1), static_cast<uint32>(invL[2 * iA + 1]));
    return meanAL > meanBL ? ffcL[iA] : meanAL < meanBL ? -ffcL[iA] : 0.0f;
  });
}

// The cache is also prepared again when the boxes changed since (a client
// that sets them directly): offsets of another box count would be read
// past their end.
float erf_DbfSet::activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA) const {
  if (imageA.widthE != cacheWidthE || scaleA != cacheScaleE || cacheOrientationE != 0 ||
      boxArrE.size() != static_cast<size_t>(rctArrE.sizeE)) {
    prepare(imageA.widthE, scaleA, 0);
  }
  return evaluate(imageA, xA, yA);
}

float erf_DbfSet::activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA,
                           uint32 mirrorA) const {
  // Both overloads share one cache, so switching orientation, scale or image width between windows
  // prepares the boxes again each time. Scanning with one setting at a time avoids that.
  if (imageA.widthE != cacheWidthE || scaleA != cacheScaleE ||
      static_cast<uint32>(cacheOrientationE) != (mirrorA & 7u) ||
      boxArrE.size() != static_cast<size_t>(rctArrE.sizeE)) {
    prepare(imageA.widthE, scaleA, mirrorA);
  }
  return evaluate(imageA, xA, yA);
}

// Reads the corners at unscaled patch coordinates but divides by the area at scaleA, so patchA
// must hold there the integral values of the scaled window. A box of 10 by 24 at scale 2 is
// divided by 20 * 48 = 960. The cache is neither used nor changed.
float erf_DbfSet::activity(const eim_IntImage& patchA, float scaleA) const {
  const int32* rctL = rctArrE.dataE;
  auto boxSumL = [&](int32 boxA) {
    const int32* b = rctL + 4 * boxA;
    return erfDbfClampedRead(patchA, b[2], b[3]) + erfDbfClampedRead(patchA, b[0], b[1]) -
           erfDbfClampedRead(patchA, b[0], b[3]) - erfDbfClampedRead(patchA, b[2], b[1]);
  };
  auto invAreaL = [&](int32 boxA) {
    const int32* b = rctL + 4 * boxA;
    // Rounds corner by corner as prepare() does, so both ways arrive at the same areas.
    const int64 wL = erfDbfRound(scaleA * static_cast<float>(b[2])) -
                     erfDbfRound(scaleA * static_cast<float>(b[0]));
    const int64 hL = erfDbfRound(scaleA * static_cast<float>(b[3])) -
                     erfDbfRound(scaleA * static_cast<float>(b[1]));
    return erf_invArea(wL * hL);
  };
  const float* ffcL = ffcArrE.dataE;
  return combineVotes([&](int32 iA) {
    const uint32 meanAL = erf_boxMean(boxSumL(2 * iA), invAreaL(2 * iA));
    const uint32 meanBL = erf_boxMean(boxSumL(2 * iA + 1), invAreaL(2 * iA + 1));
    return meanAL > meanBL ? ffcL[iA] : meanAL < meanBL ? -ffcL[iA] : 0.0f;
  });
}

void erf_DbfSet::paint(eim_FloatImage& imageA) const {
  imageA.size(patchWidthE, patchHeightE);
  imageA.fill(0);
  // A pair takes eight entries, so the loop ends at the first weight without two complete boxes.
  for (int32 i = 0; i < ffcArrE.sizeE && 8 * i + 7 < rctArrE.sizeE; ++i) {
    for (int32 side = 0; side < 2; ++side) {
      const int32* b = rctArrE.dataE + 8 * i + 4 * side;
      const float termL = side == 0 ? ffcArrE.dataE[i] : -ffcArrE.dataE[i];
      // Clipping to the patch covers boxes that were set directly and did not pass checkBoxes().
      for (int32 y = std::max(0, b[1]); y < std::min(b[3], patchHeightE); ++y) {
        for (int32 x = std::max(0, b[0]); x < std::min(b[2], patchWidthE); ++x) {
          // Weights add up where boxes overlap. A pair with columns 0 to 10 and 14 to 24 paints 0
          // to 9 with the weight and 14 to 23 with its negative.
          imageA.row(y)[x] += termL;
        }
      }
    }
  }
}
