/*
 * Slides a fixed-size window over a rectangle of a byte image and has a feature score the window
 * at each position. assign() builds the tables and resets the scan to the whole image, setRegion()
 * may then narrow it, and evaluate() comes before next(), since the starting position is itself a
 * window. These calls share the tables, image size, rectangle and position, while copying and
 * streaming carry just the patch size.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_localscanner.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"

namespace {
constexpr int32 vpfLocalScannerVersion = 100;
}  // namespace

const ebs_ClassId& vpf_LocalScanner::staticClassId() { return vpf_classIdArr[0x10]; }

ebs_Object& vpf_LocalScanner::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_LocalScanner>(
      objectA, "ebs_Object& vpf_LocalScanner::operator=( const ebs_Object& objectA ) : "));
}

// The target keeps its own tables, rectangle and position, so a newly constructed copy has no
// image and evaluate() gives −1 until assign() is called.
vpf_LocalScanner& vpf_LocalScanner::operator=(const vpf_LocalScanner& scannerA) {
  patchWidthE = scannerA.patchWidthE;
  patchHeightE = scannerA.patchHeightE;
  return *this;
}

esm_OutStream& vpf_LocalScanner::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfLocalScannerVersion, false);
  erf_writeField(outA, "patch width =   ", patchWidthE);
  erf_writeField(outA, "patch height =  ", patchHeightE);
  return outA;
}

esm_InStream& vpf_LocalScanner::read(esm_InStream& inA) {
  int32 widthL = 0, heightL = 0;
  erf_readHeader(inA, *this, vpfLocalScannerVersion, false);
  erf_readField(inA, "patch width =", widthL);
  erf_readField(inA, "patch height =", heightL);
  vpf_checkPatchSize("esm_InStream& vpf_LocalScanner::read( esm_InStream& inA )", widthL, heightL);
  patchWidthE = widthL;
  patchHeightE = heightL;
  return inA;
}

void vpf_LocalScanner::assign(const eim_ByteImage& imageA) {
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  vpf_buildSatTables(imageA.dataE, widthE, heightE, sumE, squareE);
  // Must come after the size is stored, because setRegion() clamps against it. It also replaces
  // any earlier rectangle, so a narrower one has to be set after assign().
  setRegion(ets_IntRect(0, 0, widthE, heightE));
}

void vpf_LocalScanner::setRegion(const ets_IntRect& rectA) {
  const int32 x1L = std::clamp(rectA.x1(), 0, widthE);
  const int32 y1L = std::clamp(rectA.y1(), 0, heightE);
  // The far corner is clamped from the near one up, so the rectangle can become empty but not
  // inverted: in a 100-wide image, 120 to 140 becomes 100 to 100.
  rectE.set(x1L, y1L, std::clamp(rectA.x2(), x1L, widthE), std::clamp(rectA.y2(), y1L, heightE));
  xE = rectE.x1();
  yE = rectE.y1();
}

bool vpf_LocalScanner::next(int32 stepA) {
  // A step of 0 or less would never end the scan: it steps by 1.
  const int32 stepL = std::max(stepA, 1);
  // With x from 0 to 30, patch width 24 and step 4, x goes 0, 4 and then wraps, as 8 exceeds 30 −
  // 24 = 6. When the scan ends the position stays on the last window.
  if (xE + stepL <= rectE.x2() - patchWidthE) {
    xE += stepL;
    return true;
  }
  if (yE + stepL <= rectE.y2() - patchHeightE) {
    xE = rectE.x1();
    yE += stepL;
    return true;
  }
  return false;
}

float vpf_LocalScanner::evaluate(const vpf_Feature& featureA, float contrastLimitA) const {
  // A window not wholly inside the image (or empty) is not evaluated: its
  // corners would be read off the tables.
  if (patchWidthE < 1 || patchHeightE < 1 || xE < 0 || yE < 0 || xE + patchWidthE > widthE ||
      yE + patchHeightE > heightE) {
    return -1.0f;
  }
  // The table stride is one more than the image width, so a window flush with the right border
  // still has its corner column.
  return vpf_tableActivity(featureA, sumE.data(), squareE.data(), widthE + 1, xE, yE, patchWidthE,
                           patchHeightE, contrastLimitA);
}
