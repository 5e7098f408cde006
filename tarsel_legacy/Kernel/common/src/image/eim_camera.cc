/*
 * Builds, compares and stores a camera's projection matrix together with two stereo values.
 * computeProjectionMatrix derives the matrix from an image size and an angle that are not kept, so
 * write and read carry the finished matrix and nothing is recomputed on loading. The two stream
 * functions must keep the same field order and the same text labels.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_camera.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"

namespace {

constexpr int32 cameraVersion = 100;

}  // namespace

const ebs_ClassId& eim_Camera::staticClassId() { return eim_classIdArr[0x06]; }

eim_Camera::eim_Camera() { computeProjectionMatrix(320.0, 240.0, 0.16 * M_PI); }

eim_Camera::eim_Camera(const eim_Camera& cameraA)
    : ert_RefCounted(),
      ebs_Object(cameraA),
      projectionMatrixE(cameraA.projectionMatrixE),
      baseWidthE(cameraA.baseWidthE),
      vergenceAngleE(cameraA.vergenceAngleE) {}

ebs_Object& eim_Camera::operator=(const ebs_Object& objectA) {
  return *this = ebs_assignable<eim_Camera>(
             objectA, "ebs_Object& eim_Camera::operator=( const ebs_Object& objectA ) : ");
}

eim_Camera& eim_Camera::operator=(const eim_Camera& cameraA) {
  projectionMatrixE = cameraA.projectionMatrixE;
  baseWidthE = cameraA.baseWidthE;
  vergenceAngleE = cameraA.vergenceAngleE;
  return *this;
}

bool eim_Camera::operator==(const eim_Camera& cameraA) const {
  // The bound is inclusive so that two zero base widths compare equal, 0 <= 0. For 0.08 against
  // 0.080005 the difference 0.000005 is below the bound of about 0.000008.
  return projectionMatrixE == cameraA.projectionMatrixE &&
         std::fabs(baseWidthE - cameraA.baseWidthE) <=
             0.0001 * std::fmax(std::fabs(baseWidthE), std::fabs(cameraA.baseWidthE)) &&
         ets_isEqual(vergenceAngleE, cameraA.vergenceAngleE);
}

void eim_Camera::computeProjectionMatrix(double widthA, double heightA, double angleA) {
  // Refused before the matrix is touched, as tan(0) would make the division below run by zero.
  // Negative angles pass and give a negative focal length.
  if (angleA == 0) {
    throw ert_RangeError(
        "void eim_Camera::computeProjectionMatrix( double, double, double ): horizontal visual "
        "angle is zero");
  }
  const double focalL = widthA / (2.0 * std::tan(angleA / 2.0));
  // A new matrix resets the entries not set below, so nothing of an earlier projection remains in
  // them.
  projectionMatrixE = ets_Double3DMat();
  projectionMatrixE.a11E = focalL;
  projectionMatrixE.a13E = -widthA / 2.0;
  projectionMatrixE.a22E = -focalL;
  projectionMatrixE.a23E = -heightA / 2.0;
  projectionMatrixE.a33E = -1.0;
}

esm_OutStream& eim_Camera::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(cameraVersion).write(outA);
  const bool asciiL = outA.ascii();
  if (asciiL) outA.write("projection matrix:\n");
  projectionMatrixE.write(outA);
  if (asciiL) outA.write("\nbase width = ");
  outA.write(baseWidthE);
  if (asciiL) outA.write("\nvergence angle = ");
  outA.write(vergenceAngleE);
  if (asciiL) outA.write("\n");
  return outA;
}

esm_InStream& eim_Camera::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(cameraVersion).checkNewer(storedL, classId());
  const bool asciiL = inA.ascii();
  // The values are read into locals and assigned together at the end, so a throw part way leaves
  // these three fields unchanged.
  ets_Double3DMat matL;
  double baseWidthL = 0;
  double vergenceAngleL = 0;
  if (asciiL) inA.check("projection matrix:");
  matL.read(inA);
  if (asciiL) inA.check("base width =");
  inA.read(baseWidthL);
  if (asciiL) inA.check("vergence angle =");
  inA.read(vergenceAngleL);
  projectionMatrixE = matL;
  baseWidthE = baseWidthL;
  vergenceAngleE = vergenceAngleL;
  return inA;
}
