/*
 * Stores, mirrors and samples one cue of a face model. For a jet, the pose and the surface normal
 * are combined into one rotation, which is held within a depth limit; its 2 x 2 image part then
 * carries the wave vectors into the image, where the Gabor response is taken at the projected cue
 * position. Reading works on a copy that replaces the cue only at the end. effRadius and
 * vfv_gaborJet both take precision 0 as 100, so a change to that default has to be made in both.
 */
#include "tarsel_legacy/modules/facevector/vfv_cueinfo.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/facevector/vfv_gabor.h"

namespace {

// Angles are kept in degrees (ang, the depth limit) and turned into radians only where they are
// used.
constexpr double cueDegree = M_PI / 180.0;

// Formats with fewer than three conversions ignore the spare arguments. The longest finite result
// is the surface triple: 39 integer digits, sign, point and 3 decimals make 44 characters per
// value, 145 with the label, so 160 is enough.
std::string cueFormat(const char* formatA, double aA, double bA = 0, double cA = 0) {
  char bufferL[160];
  std::snprintf(bufferL, sizeof bufferL, formatA, aA, bA, cA);
  return bufferL;
}

// The referenced object's text form on one line.
std::string cueObjectLine(const ebs_Object& objectA) {
  esm_OutMemStream outL(esm_IO_ASCII);
  objectA.write(outL);
  std::string textL(reinterpret_cast<const char*>(outL.buffer()), static_cast<size_t>(outL.size()));
  for (char& c : textL) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return textL;
}

// Each label is tried once, in the order of the calls, so the calls in read have to follow the
// order in which write puts the fields. Without a match the value stays as it was.
template <class Value>
void cueReadIf(esm_InStream& inA, const char* labelA, Value& valueA) {
  if (!inA.match(labelA)) return;
  if constexpr (std::is_arithmetic_v<Value>) {
    inA.read(valueA);
  } else {
    valueA.read(inA);
  }
}

}  // namespace

const ebs_ClassId& vfv_CueInfo::staticClassId() { return vfv_classIdArr[0x01]; }

ebs_Object& vfv_CueInfo::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_CueInfo>(
      objectA, "ebs_Object& vfv_CueInfo::operator=( const ebs_Object& objectA ) : "));
}

bool vfv_CueInfo::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

vfv_CueInfo& vfv_CueInfo::operator=(const vfv_CueInfo& infoA) {
  if (&infoA == this) return *this;
  // The copy constructor and read both end in this operator, so a new field must be added here
  // too, or copies and records read from a stream would lose it.
  positionE = infoA.positionE;
  surfaceE = infoA.surfaceE;
  kAbsE = infoA.kAbsE;
  factorE = infoA.factorE;
  sigmaE = infoA.sigmaE;
  radiusE = infoA.radiusE;
  angE = infoA.angE;
  axpE = infoA.axpE;
  levelsE = infoA.levelsE;
  spinE = infoA.spinE;
  precisionE = infoA.precisionE;
  scoreE = infoA.scoreE;
  ivmapE = infoA.ivmapE;
  mapE = infoA.mapE;
  return *this;
}

esm_OutStream& vfv_CueInfo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (!outA.ascii()) {
    // The binary form has no labels: read relies on exactly this order, and the version number is
    // what tells it which fields are present.
    outA.write(int32{103});
    positionE.write(outA);
    surfaceE.write(outA);
    for (float valueL : {kAbsE, factorE, sigmaE, radiusE, angE, axpE}) outA.write(valueL);
    outA.write(levelsE);
    outA.write(spinE);
    outA.write(precisionE);
    outA.write(scoreE);
    ivmapE.write(outA);
    mapE.write(outA);
    return outA;
  }
  // The text form rounds: an ang of 12.34 is stored as 12.3 and positions keep two decimals. Only
  // the binary form returns the exact values.
  std::string lineL = "1.03";
  lineL += cueFormat(" score=%5.3f", scoreE);
  lineL += cueFormat(" pos=(%+6.2f,%+6.2f,%+6.2f)", positionE.xE, positionE.yE, positionE.zE);
  lineL += cueFormat(" surface=(%+5.3f,%+5.3f,%+5.3f)", surfaceE.xE, surfaceE.yE, surfaceE.zE);
  lineL += cueFormat(" k=%5.3f", kAbsE);
  lineL += cueFormat(" factor=%5.3f", factorE);
  // A 0 is left out; a newly constructed cue holds 0 here, so it still reads back alike.
  if (sigmaE != 0.0f) lineL += cueFormat(" sigma=%5.3f", sigmaE);
  if (radiusE != 0.0f) lineL += cueFormat(" radius=%5.3f", radiusE);
  lineL += cueFormat(" ang=%5.1f", angE);
  lineL += cueFormat(" axp=%5.3f", axpE);
  lineL += cueFormat(" prec=%5.1f", precisionE);
  lineL += " levels=" + std::to_string(levelsE) + " spin=" + std::to_string(spinE);
  if (!ivmapE.empty()) lineL += " ivmap= " + cueObjectLine(*ivmapE.ptrE);
  if (!mapE.empty()) lineL += " map= " + cueObjectLine(*mapE.ptrE);
  outA.write(lineL.c_str());
  return outA;
}

esm_InStream& vfv_CueInfo::read(esm_InStream& inA) {
  // Starts from the present values, so labels missing from the text leave their fields alone. An
  // error on the way leaves the fields of this cue unchanged, because the copy is taken over only
  // after the last read.
  vfv_CueInfo readL(*this);
  ebs_Object::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), 103, true);
  if (!inA.ascii()) {
    readL.positionE.read(inA);
    readL.surfaceE.read(inA);
    inA.read(readL.kAbsE);
    inA.read(readL.factorE);
    inA.read(readL.sigmaE);
    // These three sit between sigma and levels; a 1.01 record goes straight from sigma to levels,
    // so reading them there would shift what follows.
    if (versionL >= 102) {
      inA.read(readL.radiusE);
      inA.read(readL.angE);
      inA.read(readL.axpE);
    }
    inA.read(readL.levelsE);
    inA.read(readL.spinE);
    inA.read(readL.precisionE);
    inA.read(readL.scoreE);
    // The order matters here: the newer ivmap comes before map, and a 1.02 record has map alone.
    if (versionL >= 103) readL.ivmapE.read(inA);
    if (versionL >= 102) readL.mapE.read(inA);
  } else if (versionL == 100) {
    cueReadIf(inA, "position =", readL.positionE);
    cueReadIf(inA, "surface =", readL.surfaceE);
    cueReadIf(inA, "k abs =", readL.kAbsE);
    cueReadIf(inA, "factor =", readL.factorE);
    cueReadIf(inA, "sigma =", readL.sigmaE);
    cueReadIf(inA, "levels =", readL.levelsE);
    cueReadIf(inA, "spin =", readL.spinE);
    cueReadIf(inA, "precision =", readL.precisionE);
    cueReadIf(inA, "score =", readL.scoreE);
  } else {
    cueReadIf(inA, "score=", readL.scoreE);
    cueReadIf(inA, "pos=", readL.positionE);
    cueReadIf(inA, "surface=", readL.surfaceE);
    cueReadIf(inA, "k=", readL.kAbsE);
    cueReadIf(inA, "factor=", readL.factorE);
    cueReadIf(inA, "sigma=", readL.sigmaE);
    cueReadIf(inA, "radius=", readL.radiusE);
    cueReadIf(inA, "ang=", readL.angE);
    cueReadIf(inA, "axp=", readL.axpE);
    cueReadIf(inA, "prec=", readL.precisionE);
    cueReadIf(inA, "levels=", readL.levelsE);
    cueReadIf(inA, "spin=", readL.spinE);
    cueReadIf(inA, "ivmap=", readL.ivmapE);
    cueReadIf(inA, "map=", readL.mapE);
  }
  operator=(readL);
  return inA;
}

// Wave vectors are (k sin a, k cos a), so negating the angle flips their x as the position's x is
// flipped. The sweep must turn round as well: ang 12 with spin -8 starts 12, -10.5 and becomes
// -12, 10.5. A second call restores the cue.
void vfv_CueInfo::mirror() {
  positionE.xE = -positionE.xE;
  surfaceE.xE = -surfaceE.xE;
  spinE = -spinE;
  angE = -angE;
}

float vfv_CueInfo::effRadius() const {
  const float precisionL = precisionE == 0.0f ? 100.0f : precisionE;
  // Written as a negation so that a precision that is not a number is refused too.
  if (!(precisionL >= 1.0f)) {
    throw ert_Error("%s:\nprecision < 1", "float vfv_CueInfo::effRadius() const");
  }
  // factor^(levels - 1) with the integer exponent, by squaring (a loop of
  // levels multiplications would take seconds for a huge stored count).
  const int64 powerL = static_cast<int64>(levelsE) - 1;
  double kL = 1.0;
  double baseL = factorE;
  // baseL runs through factor, factor^2, factor^4, and the set bits of the exponent pick from
  // these: 6 levels give the exponent 5, thus factor times factor^4.
  for (int64 e = powerL < 0 ? -powerL : powerL; e > 0; e >>= 1, baseL *= baseL) {
    if ((e & 1) != 0) kL *= baseL;
  }
  if (powerL < 0) kL = 1.0 / kL;
  return static_cast<float>(std::sqrt(2.0 * std::log(static_cast<double>(precisionL))) * sigmaE /
                            (kAbsE * kL));
}

void vfv_CueInfo::getAbsGaborJet(const eim_ByteImage& imageA, const ets_Float3DAlt& poseA,
                                 const ets_VectorMap2D& warpA, vfv_Gabor& gaborA,
                                 ets_FloatVec& jetA) const {
  // A limit of 200 degrees is beyond the 180 at which vfv_limitDepth stops acting, so this jet
  // follows the pose without a depth limit. A sigma of 0 is not refused here.
  vfv_gaborJet(*this, imageA, poseA, warpA, gaborA, jetA, 200.0f, false,
               "void vfv_CueInfo::getAbsGaborJet(....)");
}

ets_Float3DMat vfv_surfaceRotation(const ets_Float3DVec& surfaceA) {
  ets_Float3DVec nL = surfaceA;
  nL.normalize();
  ets_Float3DMat rotationL;
  rotationL.setIdentity();
  // Catches a normal straight at the camera, and also one whose z is not a number after
  // normalising.
  if (!(nL.zE > -1.0f)) return rotationL;
  // The cross product of (0, 0, -1) and the normal, scaled below to the angle between them. A
  // normal of (1, 0, 0) gives the axis (0, -1, 0) and 90 degrees.
  ets_Float3DVec axisL(nL.yE, -nL.xE, 0.0f);
  const float lengthL = axisL.norm();
  // A zero axis (a normal along z) cannot be scaled to a length: it stays
  // zero (the identity) rather than dividing by zero. The arc cosine's
  // argument is clamped for every caller, the Gabor jet included, whose
  // unclamped argument a normal rounded just past length 1 would turn into
  // a rotation that is not a number.
  if (lengthL > 0.0f) {
    const float cosL = -nL.zE > 1.0f ? 1.0f : (-nL.zE < -1.0f ? -1.0f : -nL.zE);
    axisL *= std::acos(cosL) / lengthL;
  }
  rotationL.setRotation(axisL);
  return rotationL;
}

void vfv_limitDepth(ets_Float3DMat& matA, float maxDepthAngleA) {
  if (!(maxDepthAngleA < 180.0f)) return;
  // The third column of the matrix; its angle to the z axis is the depth angle.
  ets_Float3DVec vL = matA * ets_Float3DVec(0.0f, 0.0f, 1.0f);
  vL.normalize();
  const float zL = vL.zE > 1.0f ? 1.0f : (vL.zE < -1.0f ? -1.0f : vL.zE);
  const double betaL = std::acos(zL);
  const double limitL = maxDepthAngleA * cueDegree;
  if (!(betaL > limitL)) return;
  // The cross product of (0, 0, 1) and the direction: a positive turn about it leads away from the
  // z axis. The length set below is negative, limit minus angle, so 80 degrees with a limit of 60
  // is turned back by 20.
  ets_Float3DVec axisL(-vL.yE, vL.xE, 0.0f);
  const float lengthL = axisL.norm();
  // A zero axis cannot be scaled to a length (a division by zero); it
  // stays zero, the identity.
  if (lengthL > 0.0f) axisL *= static_cast<float>((limitL - betaL) / lengthL);
  ets_Float3DMat turnL;
  turnL.setRotation(axisL);
  // Multiplied from the left because the axis was found in the rotated frame, after matA has
  // acted.
  matA = turnL * matA;
}

int32 vfv_cueDimension(const vfv_CueInfo& infoA) {
  // Negated in 64 bits, since the magnitude of the smallest int32 has no int32 value. The product
  // of two such counts stays within 2^62.
  const int64 spinL = infoA.spinE < 0 ? -static_cast<int64>(infoA.spinE) : infoA.spinE;
  const int64 dimensionL = spinL * infoA.levelsE;
  // The stored counts are otherwise used unchecked: a negative dimension
  // would size a vector negatively, and a product beyond int32 (or a huge
  // one from a few bytes of stream) overflow the sizes or exhaust memory.
  if (dimensionL < 0 || dimensionL >= (int64{1} << 24)) {
    throw ert_Error("%s:\ncue dimension %lld out of range", "int32 vfv_cueDimension( const vfv_CueInfo& infoA )",
                    static_cast<long long>(dimensionL));
  }
  return static_cast<int32>(dimensionL);
}

void vfv_gaborJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, const ets_Float3DAlt& poseA,
                  const ets_VectorMap2D& warpA, vfv_Gabor& gaborA, ets_FloatVec& jetA,
                  float maxDepthAngleA, bool checkSigmaA, const char* signatureA) {
  if (checkSigmaA && infoA.sigmaE == 0.0f) throw ert_Error("%s:\nsigma == 0", signatureA);
  const float precisionL = infoA.precisionE == 0.0f ? 100.0f : infoA.precisionE;
  if (!(precisionL >= 1.0f)) throw ert_Error("%s:\nprecision < 1", signatureA);
  // Spin 0 falls on the negative side, which has no effect: it means no orientations, and the jet
  // returns empty below.
  const int32 signL = infoA.spinE < 1 ? -1 : 1;
  const int32 orientationsL = infoA.spinE * signL;
  const float lnPL = static_cast<float>(std::log(static_cast<double>(precisionL)));
  jetA.size(vfv_cueDimension(infoA));
  jetA.fill(0.0f);
  // Beyond this point both counts are above 0, which the division by orientationsL needs.
  if (jetA.sizeE == 0) return;
  ets_Float3DMat sL = poseA.matE * vfv_surfaceRotation(infoA.surfaceE);
  // The limit touches only the matrix for the wave vectors; the position below is mapped with the
  // pose as given.
  vfv_limitDepth(sL, maxDepthAngleA);
  const ets_Float2DVec posL = warpA.map((poseA * infoA.positionE).xy());
  // Wave vectors transform with the inverse transpose of the 2 x 2 block.
  ets_Float2DMat aL(sL.a11E, sL.a12E, sL.a21E, sL.a22E);
  // A pose that shrinks the face by 4 makes the wave vectors 4 times longer, as the pattern
  // becomes finer in the image. Swapping a12 and a21 in the next line does the transposing.
  aL.invert();
  const ets_Float2DMat bL(aL.a11E, aL.a21E, aL.a12E, aL.a22E);
  // With axp 0 the orientations divide half a turn: 4 of them lie 45 degrees apart. An axp of 1
  // halves the steps, and the sign of spin sets the direction.
  const double stepL = std::pow(2.0, -static_cast<double>(infoA.axpE)) * (M_PI / orientationsL) * signL;
  double kL = infoA.kAbsE;
  int32 entryL = 0;
  float responseL[2];
  for (int32 l = 0; l < infoA.levelsE; ++l) {
    // The sweep restarts at ang on every level, so entry l * orientations + o belongs to level l
    // and orientation o.
    double thetaL = infoA.angE * cueDegree;
    for (int32 o = 0; o < orientationsL; ++o) {
      ets_Float2DVec kvL = bL * ets_Float2DVec(static_cast<float>(kL * std::sin(thetaL)),
                                                static_cast<float>(kL * std::cos(thetaL)));
      // Both components are held just below pi separately, so a cut can change the direction as
      // well as the length: (4, 2) becomes (3.141, 2).
      kvL.xE = kvL.xE > 3.141f ? 3.141f : (kvL.xE < -3.141f ? -3.141f : kvL.xE);
      kvL.yE = kvL.yE > 3.141f ? 3.141f : (kvL.yE < -3.141f ? -3.141f : kvL.yE);
      gaborA.response(responseL, imageA, posL, kvL, infoA.sigmaE, lnPL);
      // Only the magnitude of the two response parts is kept; the phase is dropped.
      jetA.dataE[entryL++] = std::sqrt(responseL[0] * responseL[0] + responseL[1] * responseL[1]);
      thetaL += stepL;
    }
    kL *= infoA.factorE;
  }
}
