#include "tarsel_legacy/Kernel/common/src/image/eim_tonedownbckspp.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_line.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

namespace {

constexpr int32 toneDownVersion = 100;
// The weight at the distance scale, and the polygon geometry's tolerance
// in pixels.
constexpr double toneDownMinTone = 0.1;
constexpr double toneDownTolerance = 0.1;
constexpr double toneDownHalfSqrt2 = 0.7071067811865476;

const char* const toneDownBorderAvgError =
    "void eim_ToneDownBckSpp::computeAvgBackgroundGrayValue( const eim_Image& imageA, int32 "
    "borderDistanceA ) const: unsupported image type \"%s\"";
const char* const toneDownRectAvgError =
    "void eim_ToneDownBckSpp::computeAvgBackgroundGrayValue( const eim_Image& imageA, const "
    "ets_IntRect& rectA, int32 distanceA ) const: unsupported image type \"%s\"";
const char* const toneDownPolygonAvgError =
    "eim_ToneDownBckSpp::computeAvgBackgroundGrayValue( const eim_Image&, const ets_IntPolygon& "
    "): image type \"%s\" not supported";

// The pixels of a grey or float image as a typed plane.
template <class Element>
struct toneDownPlane {
  Element* pixelsE;
  int32 widthE;
  int32 heightE;
  Element& at(int32 xA, int32 yA) const {
    return pixelsE[static_cast<int64>(yA) * widthE + xA];
  }
};

// Calls |visitA| with the plane of |imageA| (grey or float), else throws
// |errorA| with the image's type name.
template <class Visit>
void toneDownVisit(eim_Image& imageA, const char* errorA, Visit visitA) {
  const int32 typeL = imageA.imageType();
  if (auto* byteL = typeL == 1 ? dynamic_cast<eim_ByteImage*>(&imageA) : nullptr) {
    visitA(toneDownPlane<uint8>{byteL->pixels(), byteL->widthE, byteL->heightE});
    return;
  }
  if (auto* floatL = typeL == 2 ? dynamic_cast<eim_FloatImage*>(&imageA) : nullptr) {
    visitA(toneDownPlane<float>{floatL->pixels(), floatL->widthE, floatL->heightE});
    return;
  }
  throw ert_Error(errorA, eim_toString(imageA.imageType()).cStr());
}

// v' = g v + (1 - g) avg: floats as they come, grey values truncated
// toward zero and kept within 0 to 255 (a weight a rounding step above 1
// must not wrap a byte).
inline void toneDownStore(float& pixelA, double valueA, double weightA, double avgA) {
  pixelA = static_cast<float>(weightA * valueA + (1.0 - weightA) * avgA);
}
inline void toneDownStore(uint8& pixelA, double valueA, double weightA, double avgA) {
  const double toneL = weightA * valueA + (1.0 - weightA) * avgA;
  pixelA = toneL <= 0 ? 0 : toneL >= 255 ? 255 : static_cast<uint8>(toneL);
}

// The distance a = D / sqrt(2) clamped into [0, n] and truncated.
int32 toneDownAvgDistance(double scaleA, int32 nA) {
  const double aL = scaleA * toneDownHalfSqrt2;
  if (!(aL > 0)) return 0;
  return aL >= nA ? nA : static_cast<int32>(aL);
}

// The average of the outer border: top and bottom rows, left and right
// columns (corners twice), over 2 (W + H).
template <class Element>
double toneDownOuterBorderAvg(const toneDownPlane<Element>& planeA) {
  double sumL = 0;
  for (int32 x = 0; x < planeA.widthE; ++x) {
    sumL += planeA.at(x, 0);
    sumL += planeA.at(x, planeA.heightE - 1);
  }
  for (int32 y = 0; y < planeA.heightE; ++y) {
    sumL += planeA.at(0, y);
    sumL += planeA.at(planeA.widthE - 1, y);
  }
  return sumL / (2.0 * (static_cast<double>(planeA.widthE) + planeA.heightE));
}

// The border ring at distance a: rows a and H - 1 - a over the columns a
// to W - a - 2, columns a and W - 1 - a over the rows a + 1 to H - a - 3;
// the outer border when that ring holds no pixel.
template <class Element>
double toneDownBorderRingAvg(const toneDownPlane<Element>& planeA, int32 aA) {
  const int32 wL = planeA.widthE;
  const int32 hL = planeA.heightE;
  double sumL = 0;
  int64 countL = 0;
  for (int32 x = aA; x <= wL - aA - 2; ++x) {
    sumL += planeA.at(x, aA);
    sumL += planeA.at(x, hL - 1 - aA);
    countL += 2;
  }
  for (int32 y = aA + 1; y <= hL - aA - 3; ++y) {
    sumL += planeA.at(aA, y);
    sumL += planeA.at(wL - 1 - aA, y);
    countL += 2;
  }
  return countL > 0 ? sumL / static_cast<double>(countL) : toneDownOuterBorderAvg(planeA);
}

// The rectangle ring at distance a: rows y1 + a and y2 - a over the
// columns max(x1 + a, 0) to min(x2 - a, W - 1), columns x1 + a and x2 - a
// over the rows likewise, each when inside the image (corners twice); the
// outer border when nothing was summed.
template <class Element>
double toneDownRectRingAvg(const toneDownPlane<Element>& planeA, const ets_IntRect& rectA,
                           int32 aA) {
  const int64 wL = planeA.widthE;
  const int64 hL = planeA.heightE;
  const int64 leftL = static_cast<int64>(rectA.x1()) + aA;
  const int64 rightL = static_cast<int64>(rectA.x2()) - aA;
  const int64 topL = static_cast<int64>(rectA.y1()) + aA;
  const int64 bottomL = static_cast<int64>(rectA.y2()) - aA;
  const int64 c0L = std::max<int64>(leftL, 0);
  const int64 c1L = std::min<int64>(rightL, wL - 1);
  const int64 r0L = std::max<int64>(topL, 0);
  const int64 r1L = std::min<int64>(bottomL, hL - 1);
  double sumL = 0;
  int64 countL = 0;
  for (int64 rowL : {topL, bottomL}) {
    if (rowL < 0 || rowL >= hL) continue;
    for (int64 x = c0L; x <= c1L; ++x) sumL += planeA.at(static_cast<int32>(x), static_cast<int32>(rowL));
    countL += std::max<int64>(c1L - c0L + 1, 0);
  }
  for (int64 columnL : {leftL, rightL}) {
    if (columnL < 0 || columnL >= wL) continue;
    for (int64 y = r0L; y <= r1L; ++y) sumL += planeA.at(static_cast<int32>(columnL), static_cast<int32>(y));
    countL += std::max<int64>(r1L - r0L + 1, 0);
  }
  return countL > 0 ? sumL / static_cast<double>(countL) : toneDownOuterBorderAvg(planeA);
}

// Tones pixels by the weight of their ring: floats by the formula, grey
// values through a table of the 256 results per ring (the formula's values),
// made for the rings a run needs before the run.
template <class Element>
class toneDownRingToner {
 public:
  toneDownRingToner(std::vector<double> weightsA, double avgA)
      : weightsE(std::move(weightsA)), avgE(avgA) {}
  void prepare(size_t, size_t) {}
  void tone(Element& pixelA, size_t ringA) const {
    toneDownStore(pixelA, pixelA, weightsE[ringA], avgE);
  }
  void toneRun(Element* pixelsA, int64 countA, size_t ringA) const {
    const double weightL = weightsE[ringA];
    for (int64 i = 0; i < countA; ++i) toneDownStore(pixelsA[i], pixelsA[i], weightL, avgE);
  }

 private:
  std::vector<double> weightsE;
  double avgE;
};

template <>
class toneDownRingToner<uint8> {
 public:
  toneDownRingToner(std::vector<double> weightsA, double avgA)
      : weightsE(std::move(weightsA)), avgE(avgA) {}
  // The tables of the rings |fromA| to |toA| (inclusive); the rings with
  // tables stay one interval (those between are made too).
  void prepare(size_t fromA, size_t toA) {
    toA = std::min(toA, weightsE.size() - 1);
    if (fromA > toA) return;
    if (tablesE.empty()) {
      tablesE.resize(weightsE.size() * 256);
      make(fromA, toA);
      readyFromE = fromA;
      readyToE = toA;
      return;
    }
    if (fromA < readyFromE) make(fromA, readyFromE - 1);
    if (toA > readyToE) make(readyToE + 1, toA);
    readyFromE = std::min(readyFromE, fromA);
    readyToE = std::max(readyToE, toA);
  }
  void tone(uint8& pixelA, size_t ringA) const { pixelA = tablesE[ringA * 256 + pixelA]; }
  void toneRun(uint8* pixelsA, int64 countA, size_t ringA) {
    prepare(ringA, ringA);
    const uint8* tableL = &tablesE[ringA * 256];
    for (int64 i = 0; i < countA; ++i) pixelsA[i] = tableL[pixelsA[i]];
  }

 private:
  void make(size_t fromA, size_t toA) {
    for (size_t ringL = fromA; ringL <= toA; ++ringL) {
      for (int32 v = 0; v < 256; ++v) {
        toneDownStore(tablesE[ringL * 256 + static_cast<size_t>(v)], v, weightsE[ringL], avgE);
      }
    }
  }

  std::vector<double> weightsE;
  double avgE;
  std::vector<uint8> tablesE;
  size_t readyFromE = 0;
  size_t readyToE = 0;
};

// f^1 ... f^countA.
std::vector<double> toneDownPowers(double factorA, int64 countA) {
  std::vector<double> powersL(static_cast<size_t>(std::max<int64>(countA, 0) + 1));
  for (size_t k = 0; k < powersL.size(); ++k) {
    powersL[k] = std::pow(factorA, static_cast<double>(k));
  }
  return powersL;
}

// Border form on the plane: ring r = min(x, y, W - 1 - x, H - 1 - y) below
// n gets f^(n - r). Per row: the columns left of the row's ring (ring x),
// the row's ring itself when it is below n, the columns right of it.
template <class Element>
void toneDownBorder(const toneDownPlane<Element>& planeA, int32 nA, double factorA,
                    double avgA) {
  const std::vector<double> powersL = toneDownPowers(factorA, nA);
  std::vector<double> weightsL(static_cast<size_t>(nA));
  for (int32 r = 0; r < nA; ++r) weightsL[static_cast<size_t>(r)] = powersL[static_cast<size_t>(nA - r)];
  toneDownRingToner<Element> tonerL(std::move(weightsL), avgA);
  tonerL.prepare(0, static_cast<size_t>(nA - 1));
  const int32 wL = planeA.widthE;
  for (int32 y = 0; y < planeA.heightE; ++y) {
    const int32 rowRingL = std::min(y, planeA.heightE - 1 - y);
    const int32 sideL = std::min(rowRingL, nA);
    Element* rowL = &planeA.at(0, y);
    for (int32 x = 0; x < sideL; ++x) tonerL.tone(rowL[x], static_cast<size_t>(x));
    if (rowRingL < nA) {
      tonerL.toneRun(rowL + rowRingL, wL - 2 * rowRingL, static_cast<size_t>(rowRingL));
    }
    for (int32 x = wL - sideL; x < wL; ++x) tonerL.tone(rowL[x], static_cast<size_t>(wL - 1 - x));
  }
}

// Rectangle form on the plane: the pixel at ring k = max(Y0 - y, y - Y1,
// X0 - x, x - X1) >= 0 gets f^(k + 1); the pixels strictly inside keep
// their values. Per row of ring r: the columns left of X0 - max(r, 0)
// (ring X0 - x), those of ring r between, those right of X1 + max(r, 0)
// (ring x - X1).
template <class Element>
void toneDownRect(const toneDownPlane<Element>& planeA, int64 x0A, int64 y0A, int64 x1A,
                  int64 y1A, double factorA, double avgA) {
  const int64 wL = planeA.widthE;
  const int64 hL = planeA.heightE;
  // The rings met in the image lie between these.
  const int64 kMaxL = std::max({y0A, hL - 1 - y1A, x0A, wL - 1 - x1A, int64{0}});
  const int64 kMinL = std::max<int64>(
      {int64{0}, std::max<int64>(y0A - (hL - 1), -y1A), std::max<int64>(x0A - (wL - 1), -x1A)});
  std::vector<double> powersL(static_cast<size_t>(std::max<int64>(kMaxL - kMinL, 0) + 1));
  for (size_t i = 0; i < powersL.size(); ++i) {
    powersL[i] = std::pow(factorA, static_cast<double>(kMinL + static_cast<int64>(i) + 1));
  }
  toneDownRingToner<Element> tonerL(std::move(powersL), avgA);
  auto indexL = [kMinL](int64 ringA) { return static_cast<size_t>(ringA - kMinL); };
  for (int64 y = 0; y < hL; ++y) {
    const int64 rowRingL = std::max(y0A - y, y - y1A);
    const int64 bandL = std::max<int64>(rowRingL, 0);
    Element* rowL = &planeA.at(0, static_cast<int32>(y));
    const int64 leftEndL = std::min(wL - 1, x0A - bandL);
    if (leftEndL >= 0) {
      tonerL.prepare(indexL(x0A - leftEndL), indexL(x0A));
      for (int64 x = 0; x <= leftEndL; ++x) tonerL.tone(rowL[x], indexL(x0A - x));
    }
    int64 doneL = std::max<int64>(leftEndL, -1);
    if (rowRingL >= 0) {
      const int64 fromL = std::max(doneL + 1, x0A - rowRingL + 1);
      const int64 toL = std::min(wL - 1, x1A + rowRingL - 1);
      if (toL >= fromL) {
        tonerL.toneRun(rowL + fromL, toL - fromL + 1, indexL(rowRingL));
        doneL = toL;
      }
    }
    const int64 rightFromL = std::max(doneL + 1, x1A + bandL);
    if (rightFromL < wL) {
      tonerL.prepare(indexL(rightFromL - x1A), indexL(wL - 1 - x1A));
      for (int64 x = rightFromL; x < wL; ++x) tonerL.tone(rowL[x], indexL(x - x1A));
    }
  }
}

// A unit vector; zero for a zero vector.
ets_Double2DVec toneDownUnit(const ets_Double2DVec& vecA) {
  const double normL = std::sqrt(vecA.xE * vecA.xE + vecA.yE * vecA.yE);
  return normL > 0 ? ets_Double2DVec(vecA.xE / normL, vecA.yE / normL) : ets_Double2DVec(0, 0);
}

ets_Double2DVec toneDownNormal(const ets_Double2DVec& vecA) {
  return ets_Double2DVec(-vecA.yE, vecA.xE);
}

ets_Double2DVec toneDownCorner(const ets_IntPolygon& polygonA, int64 indexA) {
  const int64 countL = polygonA.sizeE;
  const ets_Int2DVec& cornerL = polygonA.dataE[((indexA % countL) + countL) % countL];
  return ets_Double2DVec(cornerL.xE, cornerL.yE);
}

// The polygon's background average: the values at the corners pushed out
// by the distance scale along the normal of their incoming edge (type 0),
// or at the corners inside the image (type 1; 0 when none is). The pushed
// form falls back to the corners when the scale is not finite.
template <class Element>
double toneDownPolygonAvg(const toneDownPlane<Element>& planeA, const ets_IntPolygon& polygonA,
                          eim_PixelAvgType typeA, double scaleA) {
  const int64 countL = polygonA.sizeE;
  if (typeA != eim_PixelAvgBackground && typeA != eim_PixelAvgNodes) {
    eim_toString(typeA);  // throws the undefined-type error
  }
  double sumL = 0;
  int64 usedL = 0;
  if (typeA == eim_PixelAvgBackground && std::isfinite(scaleA)) {
    for (int64 j = 0; j < countL; ++j) {
      const ets_Double2DVec cornerL = toneDownCorner(polygonA, j);
      const ets_Double2DVec normalL =
          toneDownNormal(toneDownUnit(cornerL - toneDownCorner(polygonA, j - 1)));
      const double xL = std::clamp(cornerL.xE + scaleA * normalL.xE, 0.0, planeA.widthE - 1.0);
      const double yL = std::clamp(cornerL.yE + scaleA * normalL.yE, 0.0, planeA.heightE - 1.0);
      sumL += planeA.at(static_cast<int32>(xL), static_cast<int32>(yL));
      ++usedL;
    }
    if (usedL > 0) return sumL / static_cast<double>(usedL);
  }
  for (int64 j = 0; j < countL; ++j) {
    const ets_Int2DVec& cornerL = polygonA.dataE[j];
    if (cornerL.xE < 0 || cornerL.yE < 0 || cornerL.xE >= planeA.widthE ||
        cornerL.yE >= planeA.heightE) {
      continue;
    }
    sumL += planeA.at(cornerL.xE, cornerL.yE);
    ++usedL;
  }
  return usedL > 0 ? sumL / static_cast<double>(usedL) : 0.0;
}

// The kinds of line a border point was found on.
enum toneDownLineKind { toneDownStartSide = 1, toneDownEdge = 2, toneDownEndSide = 3 };

struct toneDownBorderPoint {
  ets_Double2DVec pointE;
  toneDownLineKind kindE;
};

// The polygon form on the plane: every edge's region outside the polygon
// toned from |origA|'s values into |dstA|.
template <class Element>
void toneDownPolygon(const toneDownPlane<const Element>& origA,
                     const toneDownPlane<Element>& dstA, const ets_IntPolygon& polygonA,
                     double factorA, double avgA) {
  const int32 wL = dstA.widthE;
  const int32 hL = dstA.heightE;
  const ets_Line bordersL[4] = {
      ets_Line(ets_Double2DVec(0, 0), ets_Double2DVec(1, 0)),
      ets_Line(ets_Double2DVec(0, 0), ets_Double2DVec(0, 1)),
      ets_Line(ets_Double2DVec(0, hL - 1.0), ets_Double2DVec(1, 0)),
      ets_Line(ets_Double2DVec(wL - 1.0, 0), ets_Double2DVec(0, 1)),
  };
  const double parallelL = 3.0e38;
  const int64 countL = polygonA.sizeE;
  for (int64 i = 0; i < countL; ++i) {
    const ets_Double2DVec startL = toneDownCorner(polygonA, i);
    const ets_Double2DVec endL = toneDownCorner(polygonA, i + 1);
    const ets_Double2DVec edgeL = endL - startL;
    const double lengthL = std::sqrt(edgeL.xE * edgeL.xE + edgeL.yE * edgeL.yE);
    if (!(lengthL > 0)) continue;
    const ets_Double2DVec uL = toneDownUnit(edgeL);
    const ets_Double2DVec upL = toneDownUnit(startL - toneDownCorner(polygonA, i - 1));
    const ets_Double2DVec unL = toneDownUnit(toneDownCorner(polygonA, i + 2) - endL);
    const ets_Line edgeLineL(startL, uL);
    const ets_Line startSideL(startL, toneDownNormal(upL + uL));
    const ets_Line endSideL(endL, toneDownNormal(uL + unL));

    // Up to two points where the region's bounding lines leave the image.
    toneDownBorderPoint pointsL[2];
    int32 foundL = 0;
    auto findL = [&](const ets_Line& lineA, toneDownLineKind kindA, double tMinA, double tMaxA,
                     bool openA) {
      if (foundL >= 2) return;
      if (lineA.directionE.xE == 0 && lineA.directionE.yE == 0) return;
      for (const ets_Line& borderL : bordersL) {
        const double tL = lineA.intersectionParam(borderL);
        if (tL >= parallelL) continue;
        if (openA ? !(tL > tMinA && tL < tMaxA) : !(tL >= tMinA)) continue;
        const ets_Double2DVec pL = lineA.startE + lineA.directionE * tL;
        if (!(pL.xE > -1.0 && pL.yE > -1.0 && pL.xE < wL && pL.yE < hL)) continue;
        pointsL[foundL++] = {pL, kindA};
        return;
      }
    };
    findL(startSideL, toneDownStartSide, 0.0, 0.0, false);
    findL(edgeLineL, toneDownEdge, 0.0, lengthL, true);
    findL(endSideL, toneDownEndSide, 0.0, 0.0, false);
    if (foundL < 2) continue;
    const toneDownBorderPoint& firstL = pointsL[0];
    const toneDownBorderPoint& secondL = pointsL[1];

    int64 y0L = static_cast<int64>(std::min(firstL.pointE.yE, secondL.pointE.yE));
    int64 y1L = static_cast<int64>(std::max(firstL.pointE.yE, secondL.pointE.yE));
    if (firstL.kindE == toneDownStartSide && secondL.kindE != toneDownStartSide) {
      y0L = std::min<int64>(y0L, static_cast<int64>(startL.yE));
      y1L = std::max<int64>(y1L, static_cast<int64>(startL.yE));
    }
    if (secondL.kindE == toneDownEndSide) {
      y0L = std::min<int64>(y0L, static_cast<int64>(endL.yE));
      y1L = std::max<int64>(y1L, static_cast<int64>(endL.yE));
    }
    const double rightEdgeL = wL - 1 - toneDownTolerance;
    if (firstL.pointE.xE < toneDownTolerance && secondL.pointE.xE > rightEdgeL) y1L = hL - 1;
    if (secondL.pointE.xE < toneDownTolerance && firstL.pointE.xE > rightEdgeL) y0L = 0;
    y0L = std::max<int64>(y0L, 0);
    y1L = std::min<int64>(y1L, hL - 1);

    const bool useStartL = firstL.kindE == toneDownStartSide;
    const bool useEdgeL = firstL.kindE != toneDownEndSide && secondL.kindE != toneDownStartSide;
    const bool useEndL = secondL.kindE == toneDownEndSide;
    const ets_Double2DVec normalL = toneDownNormal(uL);
    for (int64 y = y0L; y <= y1L; ++y) {
      const ets_Line rowLineL(ets_Double2DVec(0, static_cast<double>(y)), ets_Double2DVec(1, 0));
      double leftL = 0;
      double rightL = wL - 1.0;
      // Narrows the span by the crossing of |lineA| with the row.
      auto narrowL = [&](const ets_Line& lineA, double tMaxA, bool rightWhenPositiveA) {
        if (lineA.directionE.yE == 0) return;
        const double tL = lineA.intersectionParam(rowLineL);
        if (tL >= parallelL || tL < -toneDownTolerance || tL > tMaxA) return;
        const double xL = lineA.startE.xE + tL * lineA.directionE.xE;
        const bool rightEndL =
            rightWhenPositiveA ? lineA.directionE.yE > 0 : lineA.directionE.yE < 0;
        if (rightEndL) {
          rightL = std::min(rightL, xL);
        } else {
          leftL = std::max(leftL, xL);
        }
      };
      const double openL = 1.0e300;
      if (useStartL) narrowL(startSideL, openL, false);
      if (useEdgeL) narrowL(edgeLineL, lengthL + toneDownTolerance, true);
      if (useEndL) narrowL(endSideL, openL, true);
      const int32 xsL = static_cast<int32>(std::clamp(std::trunc(leftL), 0.0, wL - 1.0));
      const int32 xeL = static_cast<int32>(std::clamp(std::trunc(rightL), 0.0, wL - 1.0));
      if (xsL > xeL) continue;
      auto distanceL = [&](int32 xA) {
        return (xA - startL.xE) * normalL.xE + (static_cast<double>(y) - startL.yE) * normalL.yE;
      };
      int32 firstXL = xsL;
      double dsL = distanceL(xsL);
      if (dsL < 0 && xsL < xeL) {
        firstXL = xsL + 1;
        dsL = distanceL(firstXL);
      }
      const double deL = distanceL(xeL);
      const double stepL = xeL > xsL ? (deL - dsL) / (xeL - xsL) : 0.0;
      double weightL = std::pow(factorA, dsL);
      const double stepFactorL = std::pow(factorA, stepL);
      const Element* origRowL = &origA.at(0, static_cast<int32>(y));
      Element* dstRowL = &dstA.at(0, static_cast<int32>(y));
      for (int32 x = firstXL; x <= xeL; ++x) {
        toneDownStore(dstRowL[x], origRowL[x], weightL, avgA);
        weightL *= stepFactorL;
      }
    }
  }
}

// The corners in the order whose normals point away from the polygon: the
// sum of x dy - y dx over the edges negative.
ets_IntPolygon toneDownOriented(const ets_IntPolygon& polygonA) {
  const int64 countL = polygonA.sizeE;
  double sumL = 0;
  for (int64 i = 0; i < countL; ++i) {
    const ets_Int2DVec& aL = polygonA.dataE[i];
    const ets_Int2DVec& bL = polygonA.dataE[(i + 1) % countL];
    sumL += static_cast<double>(aL.xE) * (static_cast<double>(bL.yE) - aL.yE) -
            static_cast<double>(aL.yE) * (static_cast<double>(bL.xE) - aL.xE);
  }
  ets_IntPolygon orientedL(polygonA);
  if (sumL >= 0) std::reverse(orientedL.dataE, orientedL.dataE + countL);
  return orientedL;
}

void toneDownCheckWidth(int32 widthA, const char* signatureA) {
  if (widthA < 0) throw ert_RangeError("%s: band width %i is negative", signatureA, widthA);
}

// A factor outside (0, 1] is refused, where it could be stored unchecked:
// powers of a factor of 0 or below are 0, signed or not a number, and of one
// above 1 weights past 1, so the toned values would leave the pixel range or
// convert from not a number, which is undefined.
void toneDownCheckFactor(double factorA, const char* signatureA) {
  if (!(factorA > 0 && factorA <= 1)) {
    throw ert_RangeError("%s: factor %g out of range (0, 1]", signatureA, factorA);
  }
}

}  // namespace

const ebs_ClassId& eim_ToneDownBckSpp::staticClassId() { return eim_classIdArr[0x19]; }

ebs_Object& eim_ToneDownBckSpp::operator=(const ebs_Object& objectA) {
  return *this = ebs_assignable<eim_ToneDownBckSpp>(
             objectA, "ebs_Object& eim_ToneDownBckSpp::operator=( const ebs_Object& objectA ) : ");
}

eim_ToneDownBckSpp& eim_ToneDownBckSpp::operator=(const eim_ToneDownBckSpp& suppressorA) {
  toneDecFactorE = suppressorA.toneDecFactorE;
  pixelAvgTypeE = suppressorA.pixelAvgTypeE;
  return *this;
}

void eim_ToneDownBckSpp::toneDecFactor(double factorA) {
  toneDownCheckFactor(factorA, "void eim_ToneDownBckSpp::toneDecFactor( double factorA )");
  toneDecFactorE = factorA;
}

double eim_ToneDownBckSpp::distanceScale() const {
  return std::log(toneDownMinTone) / std::log(toneDecFactorE);
}

esm_OutStream& eim_ToneDownBckSpp::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), toneDownVersion, false);
  if (outA.ascii()) {
    outA.write("tone decrease factor per pixel = ");
    outA.write(toneDecFactorE);
    outA.write("\npixel average type = ");
    outA << pixelAvgTypeE;
    outA.write("\n");
  } else {
    outA.write(toneDecFactorE);
    outA.write(static_cast<int32>(pixelAvgTypeE));
  }
  return outA;
}

esm_InStream& eim_ToneDownBckSpp::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& eim_ToneDownBckSpp::read( esm_InStream& inA )";
  ebs_ClassId storedL;
  storedL.detect(inA);
  if (!storedL.isDerivedFrom(staticClassId())) {
    ebs_printf("%s: old format detected", signatureL);
    return inA;
  }
  ebs_Object::read(inA);
  ebs_version(inA, classId(), toneDownVersion, false);
  double factorL = 0;
  if (inA.ascii()) inA.check("tone decrease factor per pixel =");
  inA.read(factorL);
  toneDownCheckFactor(factorL, signatureL);
  toneDecFactorE = factorL;
  eim_PixelAvgType typeL = eim_PixelAvgBackground;
  if (inA.ascii()) {
    inA.check("pixel average type =");
    inA >> typeL;
  } else {
    int32 valueL = 0;
    inA.read(valueL);
    typeL = static_cast<eim_PixelAvgType>(valueL);
    eim_toString(typeL);  // an undefined value throws
  }
  pixelAvgTypeE = typeL;
  return inA;
}

void eim_ToneDownBckSpp::suppress(const eim_Image& srcImageA, int32 widthA,
                                  eim_Image& dstImageA) const {
  toneDownCheckWidth(widthA, "void eim_ToneDownBckSpp::suppress( const eim_Image& srcImageA, "
                             "int32 widthA, eim_Image& dstImageA ) const");
  const int32 wL = srcImageA.width();
  const int32 hL = srcImageA.height();
  const int32 nL = std::min({widthA, wL >> 1, hL >> 1});
  if (&srcImageA != &dstImageA) dstImageA = srcImageA;
  if (nL <= 0 || srcImageA.size() == 0) return;
  const double factorL = toneDecFactorE;
  const int32 aL = toneDownAvgDistance(distanceScale(), nL);
  toneDownVisit(dstImageA, toneDownBorderAvgError, [&](const auto& planeA) {
    toneDownBorder(planeA, nL, factorL, toneDownBorderRingAvg(planeA, aL));
  });
}

void eim_ToneDownBckSpp::suppress(eim_Image& imageA, int32 widthA) const {
  suppress(imageA, widthA, imageA);
}

void eim_ToneDownBckSpp::suppress(const eim_Image& srcImageA, const ets_IntRect& rectA,
                                  int32 widthA, eim_Image& dstImageA) const {
  toneDownCheckWidth(widthA, "void eim_ToneDownBckSpp::suppress( const eim_Image& srcImageA, "
                             "const ets_IntRect& rectA, int32 widthA, eim_Image& dstImageA ) "
                             "const");
  const int64 spanXL = (static_cast<int64>(rectA.x2()) - rectA.x1()) >> 1;
  const int64 spanYL = (static_cast<int64>(rectA.y2()) - rectA.y1()) >> 1;
  const int64 nL = std::min<int64>({widthA, spanXL, spanYL});
  if (&srcImageA != &dstImageA) dstImageA = srcImageA;
  if (nL <= 0 || srcImageA.size() == 0) return;
  const double factorL = toneDecFactorE;
  const int32 aL = toneDownAvgDistance(distanceScale(), static_cast<int32>(nL));
  toneDownVisit(dstImageA, toneDownRectAvgError, [&](const auto& planeA) {
    const double avgL = toneDownRectRingAvg(planeA, rectA, aL);
    toneDownRect(planeA, rectA.x1() + nL, rectA.y1() + nL, rectA.x2() - nL, rectA.y2() - nL,
                 factorL, avgL);
  });
}

void eim_ToneDownBckSpp::suppress(eim_Image& imageA, const ets_IntRect& rectA,
                                  int32 widthA) const {
  suppress(imageA, rectA, widthA, imageA);
}

void eim_ToneDownBckSpp::suppress(const eim_Image& srcImageA, const ets_IntPolygon& polygonA,
                                  eim_Image& dstImageA) const {
  if (&srcImageA == &dstImageA) {
    suppress(dstImageA, polygonA);
    return;
  }
  const ets_IntPolygon orientedL = toneDownOriented(polygonA);
  dstImageA = srcImageA;
  if (srcImageA.size() == 0) return;
  const double factorL = toneDecFactorE;
  const double scaleL = distanceScale();
  const eim_PixelAvgType typeL = pixelAvgTypeE;
  toneDownVisit(dstImageA, toneDownPolygonAvgError, [&](const auto& planeA) {
    using Element = std::remove_reference_t<decltype(*planeA.pixelsE)>;
    const double avgL = toneDownPolygonAvg(planeA, orientedL, typeL, scaleL);
    // Every edge tones from the values before toning.
    const int64 countL = static_cast<int64>(planeA.widthE) * planeA.heightE;
    const std::vector<Element> origL(planeA.pixelsE, planeA.pixelsE + countL);
    toneDownPolygon(toneDownPlane<const Element>{origL.data(), planeA.widthE, planeA.heightE},
                    planeA, orientedL, factorL, avgL);
  });
}

void eim_ToneDownBckSpp::suppress(eim_Image& imageA, const ets_IntPolygon& polygonA) const {
  if (imageA.imageType() != 1) {
    throw ert_Error(
        "void eim_ToneDownBckSpp::suppress( eim_Image& imageA, const ets_IntPolygon& polygonA ) "
        "const: image type \"%s\" not supported",
        eim_toString(imageA.imageType()).cStr());
  }
  eim_ByteImage resultL;
  suppress(imageA, polygonA, resultL);
  imageA = resultL;
}
