/*
 * Estimates the scaled 3D rotation that takes a reference graph to the 2D node positions of an
 * input graph, and leaves it in the principal matrix of the output graph. A run matches nodes by
 * id into tables indexed by reference node, which the later steps read. Usable triangles of
 * reference nodes each propose two rotations, judged by how well they place the evaluated nodes;
 * the best one or a weighted mean is kept. If no triangle yields a result, a fit over the matched
 * nodes takes over. The flattened triangles are cached behind initialisedE, which assignment and
 * free reset.
 */
#include "tarsel_legacy/modules/processing/epi_poseest.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_transformmat.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

constexpr int32 poseEstVersion = 202;
constexpr const char* poseEstSignature = "void epi_PoseEst::inProcess() const";

double poseEstCross2(double aA, double bA, double cA, double dA) { return aA * dA - bA * cA; }

}  // namespace

// Builds the rotation that lays both edges into the plane z = 0 with e1A along x, by taking from
// e2A its part perpendicular to e1A and using the cross product as third row. For e1A = (3, 0, 0)
// and e2A = (1, 2, 0) the edges come out as (3, 0) and (1, 2).
void epi_PosEstCnv::computeFrontalMatrix(ets_Float3DMat& matA, const ets_Float3DVec& e1A,
                                         const ets_Float3DVec& e2A) {
  const double n1L = std::sqrt(static_cast<double>(e1A * e1A));
  ets_Float3DVec u1L = e1A;
  if (n1L > 0.0) u1L *= static_cast<float>(1.0 / n1L);
  ets_Float3DVec u2L = e2A - u1L * (u1L * e2A);
  const double n2L = u2L * u2L;
  // The negated comparisons also catch values that are not a number. n2L is a squared length, so
  // the limit stands for a length of 1e-10.
  if (!(n2L >= 1e-20) || !(n1L > 0.0)) {
    throw ert_Error(
        "epi_PosEstCnv::computeFrontalMatrix( ets_Float3DMat&, const ets_Float3DVec&, const "
        "ets_Float3DVec& ): cannot compute transformation into image plane because vectors are "
        "colinear");
  }
  u2L *= static_cast<float>(1.0 / std::sqrt(n2L));
  const ets_Float3DVec u3L = u1L.cross(u2L);
  matA = ets_Float3DMat(u1L.xE, u1L.yE, u1L.zE, u2L.xE, u2L.yE, u2L.zE, u3L.xE, u3L.yE, u3L.zE);
}

const ebs_ClassId& epi_PoseEst::staticClassId() { return epi_classIdArr[0x14]; }

ebs_Object& epi_PoseEst::operator=(const ebs_Object& objectA) {
  const epi_PoseEst& sourceL = ebs_assignable<epi_PoseEst>(
      objectA, "ebs_Object& epi_PoseEst::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  inGraphIdE = sourceL.inGraphIdE;
  outGraphIdE = sourceL.outGraphIdE;
  selectGroupMaskE = sourceL.selectGroupMaskE;
  evaluationGroupMaskE = sourceL.evaluationGroupMaskE;
  poseEstModeE = sourceL.poseEstModeE;
  refGraphE = sourceL.refGraphE;
  triangleArrE = sourceL.triangleArrE;
  maxAvgNodeDevE = sourceL.maxAvgNodeDevE;
  // The cached triangle tables belong to the former reference and triangles, so the next run has
  // to build them anew.
  initialisedE = false;
  return *this;
}

bool epi_PoseEst::operator==(const ebs_Object& objectA) const {
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const auto& otherL = static_cast<const epi_PoseEst&>(objectA);
  if (triangleArrE.sizeE != otherL.triangleArrE.sizeE) return false;
  for (int32 i = 0; i < triangleArrE.sizeE; ++i) {
    const ets_Int3DVec& aL = triangleArrE[i];
    const ets_Int3DVec& bL = otherL.triangleArrE[i];
    if (aL.xE != bL.xE || aL.yE != bL.yE || aL.zE != bL.zE) return false;
  }
  const ebs_Object* refL = refGraphE.object();
  const ebs_Object* otherRefL = otherL.refGraphE.object();
  const bool sameRefL =
      refL == nullptr ? otherRefL == nullptr : otherRefL != nullptr && *refL == *otherRefL;
  return sameRefL && inGraphIdE == otherL.inGraphIdE && outGraphIdE == otherL.outGraphIdE &&
         selectGroupMaskE.valueE == otherL.selectGroupMaskE.valueE &&
         evaluationGroupMaskE.valueE == otherL.evaluationGroupMaskE.valueE &&
         poseEstModeE == otherL.poseEstModeE && maxAvgNodeDevE == otherL.maxAvgNodeDevE;
}

void epi_PoseEst::collectivate() {
  if (refGraphE.ptrE.fileNameE.length() == 0) return;
  if (!refGraphE.ptrE.accessible(0)) {
    throw ert_Error("void epi_PoseEst::collectivate(): file '%s' not accessible",
                    refGraphE.ptrE.fileNameE.cStr());
  }
  refGraphE.ptrE.collectivate();
}

void epi_PoseEst::free() {
  initialisedE = false;
  refGraphE.ptrE.clear();
  frontalE.clear();
  edgeAE.clear();
  edgeBE.clear();
  nodeMapE.clear();
}

const egp_SpatialGraph& epi_PoseEst::referenceGraph() const {
  const ebs_Object* objectL = nullptr;
  // A load that throws ert_Error and a missing reference end in the same message, which names the
  // file.
  try {
    objectL = refGraphE.object();
  } catch (const ert_Error&) {
    objectL = nullptr;
  }
  if (objectL == nullptr) {
    throw ert_Error("%s: no reference graph specified, or file '%s' not accessible",
                    poseEstSignature, refGraphE.ptrE.fileNameE.cStr());
  }
  const auto* graphL = dynamic_cast<const egp_SpatialGraph*>(objectL);
  if (graphL == nullptr) {
    throw ert_Error("%s: reference graph is RawGraph, cannot compute node transformation",
                    poseEstSignature);
  }
  return *graphL;
}

void epi_PoseEst::linearRansacInit(const egp_SpatialGraph& refA) const {
  if (triangleArrE.sizeE == 0) {
    throw ert_RangeError(
        "void epi_PoseEst::linearRansacInit() const: cannot apply RANSAC algorithm because "
        "triangle array is empty");
  }
  // Results are gathered in locals and stored at the end, so an error in one triangle leaves the
  // cache unset. Entry t of each table belongs to triangle t.
  std::vector<ets_Float3DMat> frontalL;
  std::vector<ets_Float2DVec> aL, bL;
  for (int32 t = 0; t < triangleArrE.sizeE; ++t) {
    const ets_Int3DVec& triL = triangleArrE[t];
    // The indices come from a model file: each must name a reference node,
    // or the corner would be read past the end of the reference nodes.
    for (int32 cornerL : {triL.xE, triL.yE, triL.zE}) {
      if (cornerL < 0 || cornerL >= refA.size()) {
        throw ert_RangeError(
            "void epi_PoseEst::linearRansacInit() const: triangle %i refers to node %i of a "
            "reference graph of %i nodes",
            t, cornerL, refA.size());
      }
    }
    const ets_Float3DVec e1L = refA.position(triL.yE) - refA.position(triL.xE);
    const ets_Float3DVec e2L = refA.position(triL.zE) - refA.position(triL.xE);
    ets_Float3DMat fL;
    epi_PosEstCnv::computeFrontalMatrix(fL, e1L, e2L);
    const ets_Float3DVec fe1L = fL * e1L;
    const ets_Float3DVec fe2L = fL * e2L;
    frontalL.push_back(fL);
    aL.emplace_back(fe1L.xE, fe1L.yE);
    bL.emplace_back(fe2L.xE, fe2L.yE);
  }
  frontalE = frontalL;
  edgeAE = aL;
  edgeBE = bL;
  initialisedE = true;
}

// Root mean square distance, in the image plane, between the evaluated input nodes and the
// reference nodes moved by matA, with the triangle's first corner pinned to its image position.
// Distances of 3 and 4 give sqrt((9 + 16) / 2), about 3.54.
float epi_PoseEst::candidateError(const ets_Float3DMat& matA, int32 cornerA,
                                  const ets_Float2DVec& originA) const {
  double sumL = 0.0;
  int32 countL = 0;
  const ets_Float3DVec& cornerPosL = refPosE[static_cast<size_t>(cornerA)];
  for (size_t n = 0; n < refPosE.size(); ++n) {
    if (!evaluatedE[n]) continue;
    const ets_Float3DVec pL = matA * (refPosE[n] - cornerPosL);
    const double dxL = static_cast<double>(pL.xE) + originA.xE - inPosE[n].xE;
    const double dyL = static_cast<double>(pL.yE) + originA.yE - inPosE[n].yE;
    sumL += dxL * dxL + dyL * dyL;
    ++countL;
  }
  // The largest float equals the start value of bestL and loses the strict comparison there, so a
  // candidate without evaluated nodes does not become the best.
  if (countL == 0) return FLT_MAX;
  return static_cast<float>(std::sqrt(sumL / countL));
}

// Solves each usable triangle for its two possible poses. With maxAvgNodeDevE at 0 or below, the
// candidate with the least error is kept; above 0, the candidates within that deviation are
// averaged. Returns false if none qualified, and the matrix is then the identity.
bool epi_PoseEst::linearRansac(egp_SpatialGraph& graphA) const {
  graphA.principalMatE.setIdentity();
  float bestL = FLT_MAX;
  bool foundL = false;
  double sumScaleL = 0.0, sumPsiL = 0.0, sumThetaL = 0.0, sumPhiL = 0.0, sumWeightL = 0.0;
  const double devL = maxAvgNodeDevE;
  // A corner missing from the input has its flag at 0, so the triangle is skipped before its
  // placeholder position is read.
  auto usable = [&](int32 refIndexA) { return selectedE[static_cast<size_t>(refIndexA)] != 0; };
  for (int32 t = 0; t < triangleArrE.sizeE; ++t) {
    const ets_Int3DVec& triL = triangleArrE[t];
    if (!usable(triL.xE) || !usable(triL.yE) || !usable(triL.zE)) continue;
    const ets_Float2DVec& qL = inPosE[static_cast<size_t>(triL.xE)];
    const ets_Float2DVec& pjL = inPosE[static_cast<size_t>(triL.yE)];
    const ets_Float2DVec& pkL = inPosE[static_cast<size_t>(triL.zE)];
    const double uxL = static_cast<double>(pjL.xE) - qL.xE,
                 uyL = static_cast<double>(pjL.yE) - qL.yE;
    const double vxL = static_cast<double>(pkL.xE) - qL.xE,
                 vyL = static_cast<double>(pkL.yE) - qL.yE;
    const ets_Float2DVec& aL = edgeAE[static_cast<size_t>(t)];
    const ets_Float2DVec& bL = edgeBE[static_cast<size_t>(t)];
    const double detL = poseEstCross2(aL.xE, bL.xE, aL.yE, bL.yE);
    if (detL == 0.0) continue;
    // S⁻¹ of S = [a b].
    const double i11 = bL.yE / detL, i12 = -bL.xE / detL, i21 = -aL.yE / detL, i22 = aL.xE / detL;
    // M = [u v] · S⁻¹ maps the flattened reference edges onto the image edges. It is the upper
    // left part of the scaled rotation; g and h, the start of the third row, follow from the first
    // two columns being perpendicular and equally long.
    const double m11 = uxL * i11 + vxL * i21, m12 = uxL * i12 + vxL * i22;
    const double m21 = uyL * i11 + vyL * i21, m22 = uyL * i12 + vyL * i22;
    const double fL = m11 * m12 + m21 * m22;
    const double bbL = m12 * m12 + m22 * m22 - m11 * m11 - m21 * m21;
    // g · h = −f and g² − h² = bb combine to g⁴ − bb · g² − f² = 0, whose larger root for g² is
    // this. Reference edges (10, 0), (0, 10) seen as (10, 0), (0, 5) give m11 = 1, m22 = 0.5, f =
    // 0 and bb = −0.75, so g = 0, h = 0.866 and the scale is 1: a tilt of 60 degrees about x.
    const double radL = (bbL + std::sqrt(bbL * bbL + 4.0 * fL * fL)) / 2.0;
    const double gL = radL > 0.0 ? std::sqrt(radL) : 0.0;
    double hL = 0.0;
    // For g near 0 the division is not possible, and h comes from h² = −bb instead.
    if (std::fabs(gL) >= 1e-20) {
      hL = -fL / gL;
    } else if (bbL <= 0.0) {
      hL = std::sqrt(-bbL);
    }
    const double sL = std::sqrt(m11 * m11 + m21 * m21 + gL * gL);
    // Coinciding image corners give no rotation (and c3 would divide by 0):
    // the triangle gives no candidate, where it would give one of not a
    // number.
    if (!(sL >= 1e-20)) continue;
    // The third column is the cross product of the first two, divided by the scale so that it has
    // the same length as they do.
    const double c3xL = (m21 * hL - gL * m22) / sL;
    const double c3yL = (gL * m12 - m11 * hL) / sL;
    const double c3zL = (m11 * m22 - m21 * m12) / sL;
    const ets_Float3DMat r1L(
        static_cast<float>(m11), static_cast<float>(m12), static_cast<float>(c3xL),
        static_cast<float>(m21), static_cast<float>(m22), static_cast<float>(c3yL),
        static_cast<float>(gL), static_cast<float>(hL), static_cast<float>(c3zL));
    // The mirror solution: tilting the other way gives the triangle the same image, since the
    // upper left four values are unchanged. Nodes off the triangle's plane tell the two apart in
    // candidateError.
    ets_Float3DMat r2L = r1L;
    r2L.a13E = -r2L.a13E;
    r2L.a23E = -r2L.a23E;
    r2L.a31E = -r2L.a31E;
    r2L.a32E = -r2L.a32E;
    const ets_Float2DVec originL(qL.xE, qL.yE);
    for (const ets_Float3DMat* rL : {&r1L, static_cast<const ets_Float3DMat*>(&r2L)}) {
      const ets_Float3DMat candL = *rL * frontalE[static_cast<size_t>(t)];
      const float errorL = candidateError(candL, triL.xE, originL);
      if (devL <= 0.0) {
        if (errorL < bestL) {
          graphA.principalMatE = candL;
          bestL = errorL;
          foundL = true;
        }
        continue;
      }
      if (!(errorL <= devL)) continue;
      // The weight falls to 0 at the limit: with a deviation of 3, errors of 1 and 2 weigh 4 and
      // 1.
      const double wL = (devL - errorL) * (devL - errorL);
      // Without the scale the columns form a pure rotation, from which psi about z, theta about y
      // and phi about x are read.
      const ets_Float3DMat nL = candL.normalizedColumns();
      double psiL = 0.0, thetaL = 0.0, phiL = 0.0;
      if (std::fabs(nL.a32E) < 1e-20 && std::fabs(nL.a33E) < 1e-20) {
        thetaL = M_PI / 2.0;
        phiL = std::atan2(nL.a12E, nL.a22E);
      } else {
        psiL = std::atan2(nL.a21E, nL.a11E);
        thetaL = std::atan2(-nL.a31E, std::sqrt(static_cast<double>(nL.a11E) * nL.a11E +
                                                static_cast<double>(nL.a21E) * nL.a21E));
        phiL = std::atan2(nL.a32E, nL.a33E);
      }
      sumScaleL += wL * sL;
      sumPsiL += wL * psiL;
      sumThetaL += wL * thetaL;
      sumPhiL += wL * phiL;
      sumWeightL += wL;
    }
  }
  // The mean angles are put together as Rz(psi) · Ry(theta) · Rx(phi) times the mean scale. If the
  // accepted candidates all sit exactly on the limit, their weights sum to 0 and the result is
  // left to fitAllNodes.
  if (devL > 0.0 && sumWeightL != 0.0) {
    const double cL = sumScaleL / sumWeightL;
    const double psiL = sumPsiL / sumWeightL, thetaL = sumThetaL / sumWeightL;
    const double phiL = sumPhiL / sumWeightL;
    const double cs = std::cos(psiL), ss = std::sin(psiL), ct = std::cos(thetaL);
    const double st = std::sin(thetaL), cf = std::cos(phiL), sf = std::sin(phiL);
    auto f = [&](double vA) { return static_cast<float>(cL * vA); };
    graphA.principalMatE = ets_Float3DMat(
        f(cs * ct), f(cs * st * sf - ss * cf), f(cs * st * cf + ss * sf), f(ss * ct),
        f(ss * st * sf + cs * cf), f(ss * st * cf - cs * sf), f(-st), f(ct * sf), f(ct * cf));
    foundL = true;
  }
  return foundL;
}

// Fallback over the matched nodes, whatever their groups. The targets get z 0, so that only x and
// y of the input nodes enter the fit.
void epi_PoseEst::fitAllNodes(const egp_SpatialGraph& refA, egp_SpatialGraph& graphA) const {
  int32 countL = 0;
  for (int32 inL : nodeMapE) countL += inL >= 0 ? 1 : 0;
  ets_Float3DVecArr srcL, dstL;
  srcL.size(countL);
  dstL.size(countL);
  int32 atL = 0;
  for (int32 n = 0; n < refA.size(); ++n) {
    const int32 inL = nodeMapE[static_cast<size_t>(n)];
    if (inL < 0) continue;
    srcL[atL] = refA.position(n);
    const ets_Float3DVec& pL = graphA.position(inL);
    dstL[atL++] = ets_Float3DVec(pL.xE, pL.yE, 0.0f);
  }
  ets_Float3DMat matL;
  egp_transformMat(matL, srcL, dstL, true);
  graphA.principalMatE = matL;
}

void epi_PoseEst::inProcess() const {
  if (!dcrE.isId(inGraphIdE)) {
    throw ert_Error("%s: input graph '%s' not found in data carrier", poseEstSignature,
                    epi_name(inGraphIdE));
  }
  auto* inL = dynamic_cast<egp_SpatialGraph*>(&dcrE.get(inGraphIdE));
  if (inL == nullptr) {
    throw ert_Error("%s: cannot determine node positions from input RAW graph", poseEstSignature);
  }
  egp_SpatialGraph* outL = inL;
  // Ids that agree are worked on in place. Otherwise the input is copied before the carrier is
  // changed, because inL points into it.
  if (outGraphIdE != inGraphIdE) {
    if (outGraphIdE != epi_MAIN_SPATIAL_GRAPH) {
      throw ert_Error("%s: cannot write result to graph object of type '%s'", poseEstSignature,
                      epi_name(outGraphIdE));
    }
    const egp_SpatialGraph copyL(*inL);
    dcrE.remove(outGraphIdE);
    outL =
        &static_cast<egp_SpatialGraph&>(dcrE.set(outGraphIdE, egp_SpatialGraph::staticClassId()));
    *outL = copyL;
  }
  const egp_SpatialGraph& refL = referenceGraph();
  // The input graph's nodes may come in another order from frame to frame:
  // the map follows them on every run, where it could be built only when the
  // reference changes: a map kept from an earlier frame would pair nodes
  // with the wrong reference nodes.
  nodeMapE.assign(static_cast<size_t>(refL.size()), -1);
  // The positions and mask tests the triangles and the error passes read.
  const size_t countL = static_cast<size_t>(refL.size());
  refPosE.resize(countL);
  inPosE.assign(countL, ets_Float2DVec(0.0f, 0.0f));
  selectedE.assign(countL, 0);
  evaluatedE.assign(countL, 0);
  for (size_t n = 0; n < countL; ++n) {
    const int32 inL = outL->nodeIndex(refL.spatialNode(static_cast<int32>(n)).idE);
    nodeMapE[n] = inL;
    refPosE[n] = refL.position(static_cast<int32>(n));
    // An unmatched reference node keeps −1 in the map and both flags at 0, so the later passes
    // leave it out.
    if (inL < 0) continue;
    const egp_SpatialNode& nodeL = outL->spatialNode(inL);
    inPosE[n] = ets_Float2DVec(nodeL.positionE.xE, nodeL.positionE.yE);
    // With a selection mask of 1 and an evaluation mask of 2, a node with groups 3 passes both
    // tests, one with 1 serves triangles alone and one with 2 serves neither.
    selectedE[n] = nodeL.groupsE.any(selectGroupMaskE.valueE) ? 1 : 0;
    // Evaluated: a bit in common with each mask (not necessarily the same).
    evaluatedE[n] =
        selectedE[n] != 0 && nodeL.groupsE.any(evaluationGroupMaskE.valueE) ? 1 : 0;
  }
  if (!initialisedE) linearRansacInit(refL);
  if (poseEstModeE != epi_LINEAR_RANSAC) {
    throw ert_Error("%s: cannot process pose estimation mode '%s'", poseEstSignature,
                    epi_name(poseEstModeE));
  }
  if (!linearRansac(*outL)) fitAllNodes(refL, *outL);
  if (auto* graphicsL = dynamic_cast<egr_Graphics*>(graphicsE.get())) outL->paint(*graphicsL, 0, 0);
}

esm_OutStream& epi_PoseEst::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), poseEstVersion, false);
  epi_writeNamed(outA, "in graph id =                    ", inGraphIdE);
  epi_writeNamed(outA, "out graph id =                   ", outGraphIdE);
  evc_writeField(outA, "select group mask =              ", selectGroupMaskE);
  evc_writeField(outA, "evaluation group mask =          ", evaluationGroupMaskE);
  epi_writeNamed(outA, "pose estimation mode =           ", poseEstModeE);
  if (outA.ascii()) outA.write("reference graph ");
  refGraphE.write(outA);
  if (outA.ascii()) outA.write("\n");
  evc_writeField(outA, "triangle arr =                   ", triangleArrE);
  evc_writeField(outA, "maximal average node deviation = ", maxAvgNodeDevE);
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

esm_InStream& epi_PoseEst::read(esm_InStream& inA) {
  // Reading into a local keeps the pose settings whole if the stream fails midway; the final
  // assignment also marks the cached tables as outdated.
  epi_PoseEst readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), poseEstVersion, false);
  epi_readNamed(inA, "in graph id =", readL.inGraphIdE);
  epi_readNamed(inA, "out graph id =", readL.outGraphIdE);
  evc_readField(inA, "select group mask =", readL.selectGroupMaskE);
  evc_readField(inA, "evaluation group mask =", readL.evaluationGroupMaskE);
  epi_readNamed(inA, "pose estimation mode =", readL.poseEstModeE);
  if (inA.ascii()) inA.check("reference graph");
  // Forms up to 200 hold the reference in the older layout.
  if (versionL <= 200) {
    epi_readOldRef(inA, readL.refGraphE);
  } else {
    readL.refGraphE.read(inA);
  }
  evc_readField(inA, "triangle arr =", readL.triangleArrE);
  // Forms before 202 carry a threshold that is not kept; it has to be read to reach the field
  // after it.
  if (versionL < 202) {
    float thresholdL = 0.0f;
    evc_readField(inA, "trafo threshold =", thresholdL);
  }
  evc_readField(inA, "maximal average node deviation =", readL.maxAvgNodeDevE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
