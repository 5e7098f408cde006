/*
 * Gives the nodes of a graph 3D positions and keeps a principal matrix beside them. Structure, ids
 * and group bits belong to the base graph, so copying, reading and sub-graphs first bring the base
 * part to its size and then fill in positions index by index. Map, scale and rotate act on the
 * nodes that a group mask selects and change the matrix only when it selects every node. Other
 * methods derive data from the positions: boxes, hulls, clusters, image depths, warps along
 * control points and drawings.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

namespace {

// write() stores this number, and read() takes each smaller one as the labelled layout. Raising it
// alone would send streams stored as 101 down that path, so a new layout needs its own test there.
constexpr int32 spatialGraphVersion = 101;
constexpr const char* spatialGraphReadSignature = "egp_SpatialGraph::read( esm_InStream& inA )";

// floor(value + 0.5) as a pixel coordinate.
int32 spatialGraphRound(double valueA) { return ebs_saturatingCast<int32>(std::floor(valueA + 0.5)); }

}  // namespace

const ebs_ClassId& egp_SpatialGraph::staticClassId() { return egp_classIdArr[0x0e]; }

// read() casts the result of addNode() to egp_SpatialNode without a check, which holds only while
// the graph's nodes are of this class or one derived from it.
const ebs_ClassId& egp_SpatialGraph::nodeClassId() const {
  return egp_SpatialNode::staticClassId();
}

ebs_Object& egp_SpatialGraph::operator=(const ebs_Object& objectA) {
  // The class record is tested before the cast; an object that is no spatial graph gives a null
  // pointer and goes to the base operator, which decides what else it accepts.
  const egp_SpatialGraph* graphL = objectA.classId().isDerivedFrom(staticClassId())
                                       ? dynamic_cast<const egp_SpatialGraph*>(&objectA)
                                       : nullptr;
  if (graphL != nullptr) {
    assign(*graphL);
    return *this;
  }
  return egp_RawGraph::operator=(objectA);
}

void egp_SpatialGraph::assign(const egp_SpatialGraph& graphA) {
  if (&graphA == this) return;
  // The base part comes first because it gives this graph the source's nodes; assignSpatialPart()
  // then loops to this graph's size() and reads the same indices from the source.
  egp_RawGraph::assign(graphA);
  assignSpatialPart(graphA);
}

void egp_SpatialGraph::assignSpatialPart(const egp_SpatialGraph& graphA) {
  spatialTagE = graphA.spatialTagE;
  principalMatE = graphA.principalMatE;
  for (int32 i = 0; i < size(); ++i) position(i) = graphA.position(i);
}

bool egp_SpatialGraph::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().isDerivedFrom(staticClassId())) {
    const egp_SpatialGraph* graphL = dynamic_cast<const egp_SpatialGraph*>(&objectA);
    if (graphL == nullptr || !sameStructure(*graphL) || !(spatialTagE == graphL->spatialTagE) ||
        principalMatE != graphL->principalMatE) {
      return false;
    }
    for (int32 i = 0; i < size(); ++i) {
      if (!spatialNode(i).operator==(graphL->spatialNode(i))) return false;
    }
    return true;
  }
  // The test runs the other way round here: it holds when the object's class is egp_RawGraph or
  // one of its bases, and positions, spatial tag and matrix then stay out of the comparison.
  if (egp_RawGraph::staticClassId().isDerivedFrom(objectA.classId())) {
    return egp_RawGraph::operator==(objectA);
  }
  return false;
}

void egp_SpatialGraph::free() {
  egp_RawGraph::free();
  spatialTagE = "";
}

void egp_SpatialGraph::checkSourceSize(const egp_SpatialGraph& srcA, const char* signatureA) const {
  if (srcA.size() != size()) {
    throw ert_Error("%s: source graph has %i nodes, this graph %i", signatureA, srcA.size(), size());
  }
}

// Tells the transforms whether the whole graph moves, their condition for changing principalMatE.
// One node without a bit in common with the mask is enough for false; a graph without nodes gives
// true, so its matrix still follows.
bool egp_SpatialGraph::selectsAll(ebs_Flags32 maskA) const {
  for (int32 i = 0; i < size(); ++i) {
    if (!node(i)->groupsE.any(maskA.value())) return false;
  }
  return true;
}

ets_FloatRect egp_SpatialGraph::boundingBox(ebs_Flags32 maskA) const {
  // firstL makes the first selected node start the box; otherwise the zero rectangle would pull
  // the origin in. Nodes at (5, 7) and (3, 9) give (3, 7, 5, 9), and a mask that selects none
  // leaves four zeros.
  bool firstL = true;
  ets_FloatRect boxL(0, 0, 0, 0);
  for (int32 i = 0; i < size(); ++i) {
    if (!node(i)->groupsE.any(maskA.value())) continue;
    const ets_Float3DVec& pL = position(i);
    if (firstL) {
      boxL.set(pL.xE, pL.yE, pL.xE, pL.yE);
      firstL = false;
    } else {
      boxL.set(std::min(boxL.xMin(), pL.xE), std::min(boxL.yMin(), pL.yE),
               std::max(boxL.xMax(), pL.xE), std::max(boxL.yMax(), pL.yE));
    }
  }
  return boxL;
}

ets_Float3DVec egp_SpatialGraph::center(ebs_Flags32 maskA) const {
  ets_Float3DVec sumL(0, 0, 0);
  int32 countL = 0;
  for (int32 i = 0; i < size(); ++i) {
    if (!node(i)->groupsE.any(maskA.value())) continue;
    sumL += position(i);
    ++countL;
  }
  if (countL == 0) return sumL;
  sumL *= 1.0f / static_cast<float>(countL);
  return sumL;
}

void egp_SpatialGraph::import(const ets_Float2DVecArr& arrA) {
  // A longer array is accepted and its tail ignored; a shorter one is refused before any position
  // changes.
  if (arrA.sizeE < size()) {
    throw ert_Error(
        "void egp_SpatialGraph::import( const ets_Float2DVecArr& arrA ): array has %i elements, "
        "graph %i nodes",
        arrA.sizeE, size());
  }
  for (int32 i = 0; i < size(); ++i) position(i) = ets_Float3DVec(arrA.dataE[i].xE, arrA.dataE[i].yE, 0);
}

int32 egp_SpatialGraph::translate(const ets_Float3DVec& vecA, ebs_Flags32 maskA) {
  for (int32 i = 0; i < size(); ++i) {
    if (node(i)->groupsE.any(maskA.value())) position(i) += vecA;
  }
  return size();
}

int32 egp_SpatialGraph::translate(const ets_Float2DVec& vecA, ebs_Flags32 maskA) {
  return translate(ets_Float3DVec(vecA.xE, vecA.yE, 0), maskA);
}

egp_SpatialGraph& egp_SpatialGraph::map(const ets_VectorMap2D& mapA, ebs_Flags32 maskA) {
  const bool allL = selectsAll(maskA);
  for (int32 i = 0; i < size(); ++i) {
    if (!node(i)->groupsE.any(maskA.value())) continue;
    const ets_Float2DVec mappedL = mapA.map(position(i).xy());
    position(i) = ets_Float3DVec(mappedL.xE, mappedL.yE, 0);
  }
  if (allL) {
    ets_Float3DVec columnsL[3] = {principalMatE.column0(), principalMatE.column1(),
                                  principalMatE.column2()};
    for (ets_Float3DVec& columnL : columnsL) {
      const ets_Float2DVec mappedL = mapA.map(columnL.xy());
      columnL = ets_Float3DVec(mappedL.xE, mappedL.yE, columnL.zE);
    }
    principalMatE = ets_Float3DMat(columnsL[0].xE, columnsL[1].xE, columnsL[2].xE, columnsL[0].yE,
                                   columnsL[1].yE, columnsL[2].yE, columnsL[0].zE, columnsL[1].zE,
                                   columnsL[2].zE);
  }
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::map(const ets_Float3DAlt& altA, const egp_SpatialGraph& srcA,
                                        ebs_Flags32 maskA) {
  // A source of another structure is copied whole, so that the size check passes and the loop can
  // use one index for both graphs; with the same structure only positions and, if all are
  // selected, the matrix are written.
  if (&srcA != this && !sameStructure(srcA)) assign(srcA);
  checkSourceSize(srcA,
                  "egp_SpatialGraph& egp_SpatialGraph::map( const ets_Float3DAlt& altA, const "
                  "egp_SpatialGraph& srcGraphA, ebs_Flags32 maskA )");
  const bool allL = selectsAll(maskA);
  for (int32 i = 0; i < size(); ++i) {
    const ets_Float3DVec& pL = srcA.position(i);
    // pL may refer to the very position being written when srcA is this graph; the new value is
    // complete before it is stored.
    position(i) = node(i)->groupsE.any(maskA.value()) ? altA * pL : pL;
  }
  if (allL) principalMatE = altA.matE * srcA.principalMatE;
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::mapNodes(const ets_Float3DMat& matA,
                                             const ets_Float3DVec& centerA,
                                             const egp_SpatialGraph& srcA, ebs_Flags32 maskA) {
  checkSourceSize(srcA,
                  "egp_SpatialGraph& egp_SpatialGraph::mapNodes( const ets_Float3DMat& matA, const "
                  "ets_Float3DVec& centerA, const egp_SpatialGraph& srcGraphA, ebs_Flags32 maskA )");
  const bool allL = selectsAll(maskA);
  for (int32 i = 0; i < size(); ++i) {
    const ets_Float3DVec pL = srcA.position(i);
    position(i) = node(i)->groupsE.any(maskA.value()) ? centerA + matA * (pL - centerA) : pL;
  }
  if (allL) principalMatE = matA * srcA.principalMatE;
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::mapNodes(const ets_VectorMap3D& mapA, ebs_Flags32 maskA) {
  // These two kinds of map go to the overloads that can carry principalMatE along; any other map
  // moves positions alone. With the centre at the origin, centerA + matA * (p - centerA) is just
  // matA * p.
  if (const auto* altL = dynamic_cast<const ets_Float3DAlt*>(&mapA)) return map(*altL, *this, maskA);
  if (const auto* matL = dynamic_cast<const ets_Float3DMat*>(&mapA)) {
    return mapNodes(*matL, ets_Float3DVec(0, 0, 0), *this, maskA);
  }
  for (int32 i = 0; i < size(); ++i) {
    if (node(i)->groupsE.any(maskA.value())) position(i) = mapA.map(position(i));
  }
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::scale(float factorA, const ets_Float3DVec& centerA,
                                          const egp_SpatialGraph& srcA, ebs_Flags32 maskA) {
  checkSourceSize(srcA,
                  "egp_SpatialGraph& egp_SpatialGraph::scale( float factorA, const "
                  "ets_Float3DVec& centerA, const egp_SpatialGraph& srcGraphA, ebs_Flags32 maskA )");
  const bool allL = selectsAll(maskA);
  for (int32 i = 0; i < size(); ++i) {
    ets_Float3DVec pL = srcA.position(i);
    if (node(i)->groupsE.any(maskA.value())) {
      // The centre is the fixed point: with factor 2 and centre (1, 1, 0) the point (3, 1, 0)
      // becomes (2, 0, 0), then (4, 0, 0), then (5, 1, 0).
      pL -= centerA;
      pL *= factorA;
      pL += centerA;
    }
    position(i) = pL;
  }
  if (allL) {
    principalMatE = ets_Float3DMat(factorA, 0, 0, 0, factorA, 0, 0, 0, factorA) * srcA.principalMatE;
  }
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::rotate(double angleA, const ets_Float3DVec& centerA,
                                           const egp_SpatialGraph& srcA, ebs_Flags32 maskA) {
  checkSourceSize(srcA,
                  "egp_SpatialGraph& egp_SpatialGraph::rotate( double angleA, const "
                  "ets_Float3DVec& centerA, const egp_SpatialGraph& srcGraphA, ebs_Flags32 maskA )");
  const bool allL = selectsAll(maskA);
  // The angle is in radians and turns about the z axis through centerA, whose z is not used. A
  // quarter turn about (1, 0) takes (2, 0) to (1, 1).
  const double cosL = std::cos(angleA);
  const double sinL = std::sin(angleA);
  const double cxL = centerA.xE;
  const double cyL = centerA.yE;
  for (int32 i = 0; i < size(); ++i) {
    if (!node(i)->groupsE.any(maskA.value())) continue;
    const ets_Float3DVec pL = srcA.position(i);
    const double dxL = pL.xE - cxL;
    const double dyL = pL.yE - cyL;
    position(i) = ets_Float3DVec(static_cast<float>(cosL * dxL - sinL * dyL + cxL),
                                 static_cast<float>(sinL * dxL + cosL * dyL + cyL), pL.zE);
  }
  if (allL) {
    ets_Float3DMat rotationL;
    rotationL.setRotationZ(static_cast<float>(angleA));
    principalMatE = rotationL * srcA.principalMatE;
  }
  return *this;
}

egp_SpatialGraph& egp_SpatialGraph::rescale(const egp_SpatialGraph& srcA, const ets_IntRect& rectA,
                                            int32 widthA, int32 heightA) {
  if (&srcA != this) {
    if (sameStructure(srcA)) {
      principalMatE = srcA.principalMatE;
    } else {
      assign(srcA);
    }
  }
  checkSourceSize(srcA,
                  "egp_SpatialGraph& egp_SpatialGraph::rescale( const egp_SpatialGraph& srcGraphA, "
                  "const ets_IntRect& rectA, int32 widthA, int32 heightA )");
  // rectA is stretched to widthA by heightA with its first corner moved to the origin. With x from
  // 10 to 110 and widthA 50, sxL is 0.5 and x 30 becomes 10; with syL 0.25, depths are multiplied
  // by the mean, 0.375.
  const float sxL = static_cast<float>(widthA) / static_cast<float>(rectA.x2() - rectA.x1());
  const float syL = static_cast<float>(heightA) / static_cast<float>(rectA.y2() - rectA.y1());
  const float sL = (sxL + syL) / 2;
  for (int32 i = 0; i < size(); ++i) {
    const ets_Float3DVec pL = srcA.position(i);
    position(i) = ets_Float3DVec((pL.xE - static_cast<float>(rectA.x1())) * sxL,
                                 (pL.yE - static_cast<float>(rectA.y1())) * syL, pL.zE * sL);
  }
  return *this;
}

ege_Cluster2D egp_SpatialGraph::cluster2D(ebs_Flags32 maskA) const {
  return cluster2D(indexArr(maskA));
}

ege_Cluster2D egp_SpatialGraph::cluster2D(const ebs_IntArr& indexArrA) const {
  ege_Cluster2D clusterL;
  clusterL.size(indexArrA.sizeE);
  // Points keep the order of the index array, and an index listed twice gives its point twice;
  // each one must be a valid node index.
  for (int32 i = 0; i < indexArrA.sizeE; ++i) clusterL.dataE[i] = position(indexArrA.dataE[i]).xy();
  return clusterL;
}

ege_Cluster3D egp_SpatialGraph::cluster3D(const ebs_IntArr& indexArrA) const {
  ege_Cluster3D clusterL;
  clusterL.size(indexArrA.sizeE);
  for (int32 i = 0; i < indexArrA.sizeE; ++i) clusterL.dataE[i] = position(indexArrA.dataE[i]);
  return clusterL;
}

void egp_SpatialGraph::subGraph(const egp_SpatialGraph& graphA, const ebs_IntArr& refArrA,
                                egp_NodeRefType nodeRefA, ebs_IntArr* indexArrA) {
  // The source may be this graph: its positions are taken first.
  std::vector<ets_Float3DVec> positionsL;
  positionsL.reserve(static_cast<size_t>(graphA.size()));
  for (int32 i = 0; i < graphA.size(); ++i) positionsL.push_back(graphA.position(i));
  ebs_IntArr keptL;
  // keptL receives the source index of each node of the new graph: after {4, 1}, node 0 takes the
  // saved position 4 and node 1 the saved position 1.
  egp_RawGraph::subGraph(graphA, refArrA, nodeRefA, &keptL);
  if (keptL.sizeE != size()) return;  // refused reference type: nothing changed
  for (int32 i = 0; i < keptL.sizeE; ++i) {
    position(i) = positionsL[static_cast<size_t>(keptL.dataE[i])];
  }
  // Written last, so the early return above leaves the caller's array as it was.
  if (indexArrA != nullptr) *indexArrA = keptL;
}

esm_OutStream& egp_SpatialGraph::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), spatialGraphVersion, true);
  const bool asciiL = outA.ascii();
  if (asciiL) outA.write("raw tag = ");
  rawTagE.write(outA);
  if (asciiL) outA.write(" spatial tag = ");
  spatialTagE.write(outA);
  if (asciiL) outA.write("\nprincipal mat = ");
  principalMatE.write(outA);
  if (asciiL) {
    outA.write("\n");
    // Text stores no counts: a list runs until its end label, and an empty list is left out
    // altogether, which read() handles through match().
    if (size() > 0) {
      outA.write("nodes: \n");
      for (int32 i = 0; i < size(); ++i) {
        const egp_SpatialNode& nodeL = spatialNode(i);
        // The longest id, -2147483648, makes 19 characters with label and space, 20 with the
        // closing zero, so 32 is enough.
        char idL[32];
        std::snprintf(idL, sizeof(idL), "  id = %4i ", nodeL.idE);
        outA.write(idL);
        outA.write("bf = ");
        outA.write(nodeL.groupsE.value());
        outA.write(" pos = ");
        nodeL.positionE.write(outA);
        outA.write("\n");
      }
      outA.write("end_of_nodes\n");
    }
    if (edgeSize() > 0) {
      outA.write("edges: \n");
      for (int32 i = 0; i < edgeSize(); ++i) {
        outA.write("  ");
        edge(i)->write(outA);
        outA.write("\n");
      }
      outA.write("end_of_edges\n");
    }
    return outA;
  }
  outA.write(size());
  for (int32 i = 0; i < size(); ++i) spatialNode(i).write(outA);
  outA.write(edgeSize());
  for (int32 i = 0; i < edgeSize(); ++i) edge(i)->write(outA);
  return outA;
}

esm_InStream& egp_SpatialGraph::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 versionL = ebs_version(inA, classId(), spatialGraphVersion, true);
  free();
  const bool asciiL = inA.ascii();
  // Smaller versions have their tags read as lines in binary too, and another label before the
  // matrix in text; readLabelledLists() then takes the nodes and edges.
  if (versionL < spatialGraphVersion) {
    // The labelled form: tags as lines.
    if (asciiL) {
      inA.check("raw tag =");
      inA.skip(" \t", "");
    }
    rawTagE.readLine(inA);
    if (asciiL) {
      inA.check("spatial tag =");
      inA.skip(" \t", "");
    }
    spatialTagE.readLine(inA);
    if (asciiL) inA.check("principal matrix =");
    principalMatE.read(inA);
    readLabelledLists(inA, spatialGraphReadSignature);
    return inA;
  }
  if (asciiL) inA.check("raw tag =");
  rawTagE.read(inA);
  if (asciiL) inA.check("spatial tag =");
  spatialTagE.read(inA);
  if (asciiL) inA.check("principal mat =");
  principalMatE.read(inA);
  if (!asciiL) {
    int32 countL = 0;
    inA.read(countL);
    ebs_checkStoredCount(inA, countL, spatialGraphReadSignature);
    createNodes(countL);
    for (int32 i = 0; i < countL; ++i) node(i)->read(inA);
    inA.read(countL);
    ebs_checkStoredCount(inA, countL, spatialGraphReadSignature);
    createEdges(countL);
    for (int32 i = 0; i < countL; ++i) edge(i)->read(inA);
    checkEdgeIndices(spatialGraphReadSignature);
    return inA;
  }
  if (inA.match("nodes:")) {
    while (!inA.match("end_of_nodes")) {
      int32 idL = 0;
      uint32 groupsL = 0;
      ets_Float3DVec positionL;
      inA.check("id =");
      inA.read(idL);
      inA.check("bf =");
      inA.read(groupsL);
      inA.check("pos =");
      positionL.read(inA);
      egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*addNode());
      nodeL.idE = idL;
      nodeL.groupsE = ebs_Flags32(groupsL | 0x80000000u);
      nodeL.positionE = positionL;
    }
  }
  if (inA.match("edges:")) {
    while (!inA.match("end_of_edges")) {
      egp_Edge edgeL;
      edgeL.read(inA);
      // An edge may name only nodes already read, which is why the node list stands first. On a
      // bad index the graph is emptied before the throw, and nodesL is taken before that so the
      // message still has the count.
      for (int32 indexL : {edgeL.index1E, edgeL.index2E}) {
        if (indexL < 0 || indexL >= size()) {
          const int32 nodesL = size();
          free();
          throw ert_Error("%s: edge index %i out of range [0, %i)", spatialGraphReadSignature,
                          indexL, nodesL);
        }
      }
      addEdge(edgeL.index1E, edgeL.index2E);
    }
  }
  return inA;
}

namespace {

// The depth search around one point of an image: radius 0 is the pixel
// itself, radius R > 0 the square of rows cy - R + 1 .. cy + R - 1 and
// columns cx - R .. cx + R plus the four corners (cx +- R, cy +- R). The
// square's sum and non-zero count grow by its new rows and columns, so a
// radius costs its perimeter; the running sum and count take each radius
// whole.
template <class Element>
class spatialGraphDepthSearch {
 public:
  spatialGraphDepthSearch(const Element* pixelsA, int64 widthA, int64 heightA)
      : pixelsE(pixelsA), widthE(widthA), heightE(heightA) {}

  // The mean of the non-zero pixels counted around (cx, cy), 0 when none.
  double mean(int64 cxA, int64 cyA, int64 minCountA) const {
    double sumL = 0;
    int64 countL = 0;
    // A point outside the image gives 0 at once; a point on a zero pixel inside it goes on
    // searching with a count of 0.
    if (!add(cyA, cxA, cxA, sumL, countL)) return 0;
    double squareSumL = 0;
    int64 squareCountL = 0;
    // Each radius adds its whole square again, so near pixels weigh more than far ones. With
    // non-zero pixels all around, the count goes from 1 to 1 + 3 + 4 = 8 and then to 8 + 15 + 4 =
    // 27, by which time the centre pixel has been counted three times.
    for (int64 rL = 1; countL < minCountA; ++rL) {
      if (rL == 1) {
        // Radius 1 starts the square as three pixels of one row. The general step would add that
        // row twice, since cyA - oL and cyA + oL are the same at oL 0.
        add(cyA, cxA - 1, cxA + 1, squareSumL, squareCountL);
      } else {
        const int64 oL = rL - 1;
        add(cyA - oL, cxA - rL, cxA + rL, squareSumL, squareCountL);
        add(cyA + oL, cxA - rL, cxA + rL, squareSumL, squareCountL);
        // The two new rows already span the full new width, so only the rows between them need
        // their end pixels. At radius 2 this adds 10 pixels in rows and 2 at the sides to the 3
        // before, 15 in all.
        for (int64 yL = cyA - oL + 1; yL <= cyA + oL - 1; ++yL) {
          add(yL, cxA - rL, cxA - rL, squareSumL, squareCountL);
          add(yL, cxA + rL, cxA + rL, squareSumL, squareCountL);
        }
      }
      const int64 topL = cyA - rL + 1, bottomL = cyA + rL - 1;
      bool touchedL = topL < heightE && bottomL >= 0 && cxA - rL < widthE && cxA + rL >= 0;
      sumL += squareSumL;
      countL += squareCountL;
      // The corners lie outside the square of this radius and go straight to the running totals;
      // in the square's own sums they would be counted again at each later radius.
      for (int64 dyL : {-rL, rL}) {
        touchedL |= add(cyA + dyL, cxA - rL, cxA - rL, sumL, countL);
        touchedL |= add(cyA + dyL, cxA + rL, cxA + rL, sumL, countL);
      }
      if (!touchedL) break;
      if (topL <= 0 && bottomL >= heightE - 1 && cxA - rL <= 0 && cxA + rL >= widthE - 1) {
        // The square holds the whole image: every further radius adds the
        // square again, and an image without enough non-zero pixels would
        // search for ever.
        if (countL < minCountA && squareCountL > 0) {
          const int64 radiiL = (minCountA - countL + squareCountL - 1) / squareCountL;
          sumL += static_cast<double>(radiiL) * squareSumL;
          countL += radiiL * squareCountL;
        }
        break;
      }
    }
    return countL == 0 ? 0 : sumL / static_cast<double>(countL);
  }

 private:
  // Adds the non-zero pixels of row y, columns x1 .. x2 inside the image;
  // whether any pixel of them lies inside.
  bool add(int64 yA, int64 x1A, int64 x2A, double& sumA, int64& countA) const {
    if (yA < 0 || yA >= heightE) return false;
    // Columns are clipped, so a row partly outside still gives its inner part; the result is true
    // even when these pixels are all zero.
    x1A = std::max<int64>(x1A, 0);
    x2A = std::min<int64>(x2A, widthE - 1);
    if (x1A > x2A) return false;
    const Element* rowL = pixelsE + yA * widthE;
    for (int64 xL = x1A; xL <= x2A; ++xL) {
      if (rowL[xL] != 0) {
        sumA += static_cast<double>(rowL[xL]);
        ++countA;
      }
    }
    return true;
  }

  const Element* pixelsE;
  int64 widthE, heightE;
};

}  // namespace

void egp_SpatialGraph::import(const eim_Image& imageA, float factorA, int32 minAveragePixelsA) {
  constexpr const char* signatureL =
      "egp_SpatialGraph::import( const eim_Image&, float, int32 )";
  // With a smaller number the search would end at the centre pixel even where that is zero.
  if (minAveragePixelsA < 1) {
    throw ert_RangeError("%s: minAveragePixelsA < 1", signatureL);
  }
  auto importL = [&](const auto* pixelsA) {
    using Element = std::remove_cvref_t<decltype(pixelsA->dataE[0])>;
    const spatialGraphDepthSearch<Element> searchL(pixelsA->dataE, imageA.width(),
                                                   imageA.height());
    for (int32 i = 0; i < size(); ++i) {
      ets_Float3DVec& pL = position(i);
      const double meanL = searchL.mean(ebs_saturatingCast<int32>(pL.xE),
                                        ebs_saturatingCast<int32>(pL.yE), minAveragePixelsA);
      pL.zE = static_cast<float>(factorA * meanL);
    }
  };
  // The lambda is compiled once for each of the two pixel types; an image of another type throws
  // before any node has changed.
  if (const ert_TmplArr<uint8>* bytesL = eim_pixelArrOfType<uint8>(imageA, 1)) {
    importL(bytesL);
  } else if (const ert_TmplArr<float>* floatsL = eim_pixelArrOfType<float>(imageA, 2)) {
    importL(floatsL);
  } else {
    throw ert_Error("%s: unhandled image type: %s", signatureL,
                    eim_toString(imageA.imageType()).cStr());
  }
}

// Walks round the hull from the lowest node, each time taking the node whose direction turns least
// from the last edge, that is, has the largest cosine with it. Nodes at (0, 0), (2, 0), (2, 2) and
// (0, 2) come out in just this order. A graph without nodes gives an empty polygon.
ets_FloatPolygon egp_SpatialGraph::convexHull() const {
  ets_FloatPolygon polygonL;
  const int32 countL = size();
  if (countL == 0) return polygonL;
  // Node 0 wins ties of the lowest y, among the others the highest index.
  int32 startL = 0;
  for (int32 i = countL - 1; i >= 1; --i) {
    if (position(i).yE < position(startL).yE) startL = i;
  }
  std::vector<int32> hullL{startL};
  // No node lies below the start, so the first turn can be measured from the positive x axis.
  ets_Float2DVec referenceL(1, 0);
  int32 currentL = startL;
  for (;;) {
    const ets_Float2DVec pL = position(currentL).xy();
    float bestL = -1;
    int32 nextL = -1;
    ets_Float2DVec bestDirectionL = referenceL;
    for (int32 j = countL - 1; j >= 0; --j) {
      if (j == currentL) continue;
      const float dxL = position(j).xE - pL.xE;
      const float dyL = position(j).yE - pL.yE;
      if (dxL == 0 && dyL == 0) continue;
      const float lengthL = std::sqrt(dxL * dxL + dyL * dyL);
      const ets_Float2DVec dL(dxL / lengthL, dyL / lengthL);
      const float dotL = dL.xE * referenceL.xE + dL.yE * referenceL.yE;
      // The comparison is strict and j runs downwards, so the highest index wins among equal
      // cosines. A direction straight back has cosine -1 and is not taken: with nodes only at (0,
      // 0) and (3, 0) the walk ends at the second, and the hull holds both.
      if (dotL > bestL) {
        bestL = dotL;
        nextL = j;
        bestDirectionL = dL;
      }
    }
    if (nextL < 0) break;  // all points coincide
    referenceL = bestDirectionL;
    const auto seenL = std::find(hullL.begin(), hullL.end(), nextL);
    // The walk has closed. It may close on a later node than the start, and the nodes collected
    // before that one are then dropped; closing on the start drops nothing.
    if (seenL != hullL.end()) {
      hullL.erase(hullL.begin(), seenL);
      break;
    }
    hullL.push_back(nextL);
    currentL = nextL;
  }
  polygonL.size(static_cast<int32>(hullL.size()));
  for (size_t i = 0; i < hullL.size(); ++i) {
    polygonL.dataE[i] = position(hullL[i]).xy();
  }
  return polygonL;
}

// Moves the source's nodes the way refA was moved to warpedRefA: a linear map is fitted to the
// control points, and what it leaves over is spread by distance. The mask applies to refA's nodes
// and picks the control points; it does not limit which nodes move.
void egp_SpatialGraph::warpSimilarXY(const egp_SpatialGraph& srcA, const egp_SpatialGraph& refA,
                                     const egp_SpatialGraph& warpedRefA, ebs_Flags32 maskA) {
  if (refA.size() != warpedRefA.size()) {
    throw ert_Error(
        "egp_SpatialGraph::warpSimilarXY(): refGraph and warpedRefGraph have different topologies");
  }
  if (srcA.size() != refA.size()) {
    throw ert_Error("egp_SpatialGraph::warpSimilarXY(): source graph has %i nodes, refGraph %i",
                    srcA.size(), refA.size());
  }
  // Per control point: s (x, y), w (x, y) and the residual (x, y).
  std::vector<double> controlsL;
  controlsL.reserve(6 * static_cast<size_t>(refA.size()));
  // The control values are copied out before this graph changes, so refA or warpedRefA may be this
  // graph.
  for (int32 k = 0; k < refA.size(); ++k) {
    const egp_SpatialNode& refNodeL = refA.spatialNode(k);
    if (!refNodeL.groupsE.any(maskA.value())) continue;
    const ets_Float3DVec& wL = warpedRefA.position(k);
    controlsL.insert(controlsL.end(), {refNodeL.positionE.xE, refNodeL.positionE.yE, wL.xE, wL.yE, 0, 0});
  }
  const size_t nL = controlsL.size() / 6;
  double* const cL = controlsL.data();
  double fxL = 0, fyL = 0, exL = 0, eyL = 0;
  if (nL > 0) {
    const double factorL = static_cast<float>(1.0 / static_cast<double>(nL));
    for (size_t k = 0; k < nL; ++k) {
      fxL += cL[6 * k];
      fyL += cL[6 * k + 1];
      exL += cL[6 * k + 2];
      eyL += cL[6 * k + 3];
    }
    fxL *= factorL;
    fyL *= factorL;
    exL *= factorL;
    eyL *= factorL;
  }
  // The copy of the source: with the same structure the positions are
  // read from the source in the last step.
  const bool fromSourceL = &srcA != this && nL >= 2 && sameStructure(srcA);
  if (fromSourceL) {
    egp_Graph::operator=(static_cast<const egp_Graph&>(srcA));
    spatialTagE = srcA.spatialTagE;
    principalMatE = srcA.principalMatE;
  } else if (&srcA != this) {
    assign(srcA);
  }
  const egp_SpatialGraph& fromL = fromSourceL ? srcA : *this;
  if (nL == 0) return;
  // One control point tells nothing of rotation or scale, so the whole graph shifts by its move.
  // Depths survive here, while the last step for two or more points sets z to 0.
  if (nL == 1) {
    translate(ets_Float3DVec(static_cast<float>(exL - fxL), static_cast<float>(eyL - fyL), 0));
    return;
  }
  // The centred control points and the least-squares map M.
  double sxxL = 0, syyL = 0, sxyL = 0, axbxL = 0, aybxL = 0, axbyL = 0, aybyL = 0;
  for (size_t k = 0; k < nL; ++k) {
    const double axL = cL[6 * k] - fxL, ayL = cL[6 * k + 1] - fyL;
    const double bxL = cL[6 * k + 2] - exL, byL = cL[6 * k + 3] - eyL;
    sxxL += axL * axL;
    syyL += ayL * ayL;
    sxyL += axL * ayL;
    axbxL += axL * bxL;
    aybxL += ayL * bxL;
    axbyL += axL * byL;
    aybyL += ayL * byL;
  }
  double m00L = 1, m01L = 0, m10L = 0, m11L = 1;
  bool fittedL = false;
  // Two points fix a rotation with one common scale, M = ((p, -q), (q, p)). With s (0, 0), (2, 0)
  // and w (0, 0), (0, 2), normL is 2, pL is 0 and qL is 1, a quarter turn.
  if (nL == 2) {
    const double normL = sxxL + syyL;
    if (normL > 1e-30) {
      const double pL = (axbxL + aybyL) / normL;
      const double qL = (axbyL - aybxL) / normL;
      m00L = pL;
      m01L = -qL;
      m10L = qL;
      m11L = pL;
      fittedL = true;
    }
  } else {
    const double detL = sxxL * syyL - sxyL * sxyL;
    // The determinant vanishes when the reference points lie on one line, where a full 2x2 map has
    // no single solution; M then stays the identity.
    if (detL > 1e-30) {
      // (sum b aᵀ) times the inverse of ((Sxx, Sxy), (Sxy, Syy)).
      const double i00L = syyL / detL, i01L = -sxyL / detL, i11L = sxxL / detL;
      m00L = axbxL * i00L + aybxL * i01L;
      m01L = axbxL * i01L + aybxL * i11L;
      m10L = axbyL * i00L + aybyL * i01L;
      m11L = axbyL * i01L + aybyL * i11L;
      fittedL = true;
    }
  }
  // The warp goes on after this message: with M as the identity, the residuals hold the remaining
  // movement and still pull nodes along.
  if (!fittedL) ebs_printf("egp_SpatialGraph::warpSimilar(): refGraph is degenerate");
  for (size_t k = 0; k < nL; ++k) {
    const double axL = cL[6 * k] - fxL, ayL = cL[6 * k + 1] - fyL;
    // Fills the two slots stored as 0 above with the part of the move that M does not explain; for
    // a fitted pair it is zero but for rounding.
    cL[6 * k + 4] = (cL[6 * k + 2] - exL) - (m00L * axL + m01L * ayL);
    cL[6 * k + 5] = (cL[6 * k + 3] - eyL) - (m10L * axL + m11L * ayL);
  }
  for (int32 i = 0; i < size(); ++i) {
    const ets_Float3DVec& sourceL = fromL.position(i);
    // x and y are copied out before position(i) is written, since on the assign() path sourceL is
    // that same position.
    const double pxL = sourceL.xE, pyL = sourceL.yE;
    double weightsL = 0, qxL = 0, qyL = 0;
    for (size_t k = 0; k < nL; ++k) {
      const double dxL = pxL - cL[6 * k], dyL = pyL - cL[6 * k + 1];
      const double d2L = dxL * dxL + dyL * dyL;
      // The weight is the inverse squared distance: 1 at distance 1, 0.25 at distance 2. Closer
      // than 1e-5 it is held at 1e10, which avoids a division by zero and lets that control
      // point's residual dominate, so a node on it lands practically on its warped place.
      const double wL = d2L < 1e-10 ? 1e10 : 1 / d2L;
      weightsL += wL;
      qxL += wL * cL[6 * k + 4];
      qyL += wL * cL[6 * k + 5];
    }
    double xL = m00L * (pxL - fxL) + m01L * (pyL - fyL) + exL;
    double yL = m10L * (pxL - fxL) + m11L * (pyL - fyL) + eyL;
    if (weightsL != 0) {
      xL += qxL / weightsL;
      yL += qyL / weightsL;
    }
    position(i) = ets_Float3DVec(static_cast<float>(xL), static_cast<float>(yL), 0);
  }
}

namespace {

// The colour of a node by its group bits 0, 1 and 30.
void spatialGraphNodeColor(egr_Graphics& colorA, ebs_Flags32 groupsA) {
  // The first match decides: 0x80000003 gives red although bit 1 is set as well, and a node with
  // bit 31 alone is green.
  if (groupsA.any(1u)) {
    colorA.setColor(255, 0, 0);
  } else if (groupsA.any(2u)) {
    colorA.setColor(255, 255, 0);
  } else if (groupsA.any(1u << 30)) {
    colorA.setColor(255, 0, 255);
  } else {
    colorA.setColor(0, 255, 0);
  }
}

// A copy of the target for the colours.
egr_GraphicsPtr spatialGraphColorTarget(const egr_Graphics& graphicsA, const char* signatureA) {
  egr_GraphicsPtr copyL(graphicsA.clone());
  if (!copyL) throw ert_Error("%s: no copy of the drawing target", signatureA);
  return copyL;
}

// Draws the edges and nodes at the pixels that |placeA| gives each node
// index, with dots of |radiusA|.
template <class Place>
void spatialGraphDraw(const egp_SpatialGraph& graphA, egr_Graphics& graphicsA,
                             egr_Graphics& colorA, Place placeA, int32 radiusA) {
  // Edges are drawn before the nodes so that the dots lie on top of the line ends.
  colorA.setColor(0, 64, 192);
  for (int32 i = 0; i < graphA.edgeSize(); ++i) {
    const egp_Edge& edgeL = *graphA.edge(i);
    const ets_Int2DVec aL = placeA(edgeL.index1E);
    const ets_Int2DVec bL = placeA(edgeL.index2E);
    graphicsA.drawLine(aL.xE, aL.yE, bL.xE, bL.yE);
  }
  for (int32 i = 0; i < graphA.size(); ++i) {
    spatialGraphNodeColor(colorA, graphA.node(i)->groupsE);
    const ets_Int2DVec pL = placeA(i);
    graphicsA.drawDot(pL.xE, pL.yE, radiusA);
  }
}

}  // namespace

void egp_SpatialGraph::paint(egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                             int32 heightA) const {
  egr_GraphicsPtr colorL = spatialGraphColorTarget(
      graphicsA,
      "void egp_SpatialGraph::paint( egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA, "
      "int32 heightA ) const");
  const ets_IntRect boxL(boundingBox());
  const int32 bwL = boxL.x2() - boxL.x1();
  const int32 bhL = boxL.y2() - boxL.y1();
  // The scales below divide by bwL - 1 and bhL - 1, so a box of width or height 1 must stop here.
  // A graph without nodes stops too, as its box is all zeros.
  if (bwL < 2 || bhL < 2) {
    ebs_printf(
        "egp_SpatialGraph::paint( const egr_Graphics&, int32, int32, int32, bool ): width (%d) or "
        "height (%d) of bounding box illegal, unable to expand",
        bwL, bhL);
    return;
  }
  // Counting in pixels, the first and last of the box go to the first and last of the target. With
  // bwL 11 and widthA 101, sxL is 10, and a node 2 to the right of the box's left edge is drawn at
  // xA + 20.
  const double sxL = static_cast<double>(widthA - 1) / (bwL - 1);
  const double syL = static_cast<double>(heightA - 1) / (bhL - 1);
  auto placeL = [&](int32 indexA) {
    const ets_Float3DVec& pL = position(indexA);
    return ets_Int2DVec(xA + spatialGraphRound((pL.xE - boxL.x1()) * sxL),
                        yA + spatialGraphRound((pL.yE - boxL.y1()) * syL));
  };
  spatialGraphDraw(*this, graphicsA, *colorL, placeL, widthA <= 64 ? 1 : 2);
}

void egp_SpatialGraph::paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  egr_GraphicsPtr colorL = spatialGraphColorTarget(
      graphicsA, "void egp_SpatialGraph::paint( egr_Graphics& graphicsA, int32 xA, int32 yA ) const");
  int32 radiusL = 1;
  if (size() > 0) {
    const ets_FloatRect boxL = boundingBox();
    // A quarter of the mean spacing between nodes: 100 nodes in a 40 by 40 box give sqrt(16) / 4 =
    // 1, while 25 nodes in 100 by 100 give 5, which the clamp cuts to 2.
    const double densityL = std::sqrt(static_cast<double>(boxL.width()) * boxL.height() / size()) / 4;
    radiusL = std::clamp(ebs_saturatingCast<int32>(densityL), 1, 2);
  }
  auto placeL = [&](int32 indexA) {
    const ets_Float3DVec& pL = position(indexA);
    return ets_Int2DVec(xA + spatialGraphRound(pL.xE), yA + spatialGraphRound(pL.yE));
  };
  spatialGraphDraw(*this, graphicsA, *colorL, placeL, radiusL);
}

void egp_SpatialGraph::paintAxes(int32 xA, int32 yA, egr_Graphics& graphicsA) const {
  egr_GraphicsPtr colorL = spatialGraphColorTarget(
      graphicsA,
      "void egp_SpatialGraph::paintAxes( int32 xA, int32 yA, egr_Graphics& graphicsA ) const");
  // The axes start at the mean node position and are projected by dropping z. An axis of length 1
  // lying in the plane becomes 32 pixels long, one scaled to length 2 becomes 64, and one along z
  // shrinks to a point.
  const ets_Float3DVec cL = center();
  const ets_Float3DVec axesL[3] = {principalAxisX(), principalAxisY(), principalAxisZ()};
  const int32 colorsL[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 255, 255}};
  for (int32 k = 0; k < 3; ++k) {
    colorL->setColor(colorsL[k][0], colorsL[k][1], colorsL[k][2]);
    graphicsA.drawLine(xA + spatialGraphRound(cL.xE), yA + spatialGraphRound(cL.yE),
                       xA + spatialGraphRound(cL.xE + 32 * axesL[k].xE),
                       yA + spatialGraphRound(cL.yE + 32 * axesL[k].yE));
  }
}
