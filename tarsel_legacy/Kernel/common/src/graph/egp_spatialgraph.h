// The landmark graph: a raw graph whose nodes carry 3D positions, with a
// principal matrix whose columns are the constellation's axes (kept up to
// date by the operations that move every node) and a second text tag.
// Geometric operations select nodes by group mask (-1 selects all);
// operations that take a source graph require its node count.
#ifndef TARSEL_GRAPH_EGP_SPATIALGRAPH_H_
#define TARSEL_GRAPH_EGP_SPATIALGRAPH_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatpolygon.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_rawgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"

class eim_Image;

class egp_SpatialGraph : public egp_RawGraph {
 public:
  egp_SpatialGraph() { principalMatE.setIdentity(); }
  egp_SpatialGraph(const egp_SpatialGraph& graphA) : ert_RefCounted(), egp_RawGraph() {
    principalMatE.setIdentity();
    assign(graphA);
  }
  explicit egp_SpatialGraph(const ebs_Object& objectA) : egp_SpatialGraph() { operator=(objectA); }
  ~egp_SpatialGraph() override = default;
  egp_SpatialGraph& operator=(const egp_SpatialGraph& graphA) {
    assign(graphA);
    return *this;
  }

  // A spatial graph is copied whole; another raw graph gives topology, ids
  // and groups (positions those of new nodes).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Against a spatial graph: the raw structure, tags, principal matrices
  // and nodes; against a raw graph (or base) the raw comparison.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01: text "<header>1.01\nraw tag = \"..\" spatial tag =
  // \"..\"\nprincipal mat = <matrix>\nnodes: \n  id = %4i bf = <bits>
  // pos = ( x, y, z )\n...end_of_nodes\nedges: \n  connection i, j\n...
  // end_of_edges\n" (the lists only when not empty); binary the tags up to
  // a zero byte, the matrix, the counts and elements. Reading also takes
  // the labelled form of version 1.00.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The raw graph's free and an empty spatial tag; the principal matrix
  // stays.
  void free() override;

  const ebs_ClassId& nodeClassId() const override;
  // The bounding box of all nodes drawn into (x, y, width, height):
  // edges in (0, 64, 192), nodes coloured by group bits 0, 1 and 30 (else
  // green), dots of radius 2 (1 at a width of at most 64). A box narrower
  // or lower than 2 pixels is reported and nothing drawn.
  void paint(egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  // Unscaled at the offset; the dot radius follows the node density.
  void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  using egp_Graph::paint;

  // The spatial graph's own operations, in slot order.
  virtual void paint(egr_Graphics& graphicsA) const { paint(graphicsA, 0, 0); }
  // Each node's z becomes |factorA| times the mean of the non-zero pixels
  // of a byte or float image found around (x, y) truncated: square rings
  // of growing radius are searched (the inner rows of each square again)
  // until |minAveragePixelsA| of them were counted or a ring misses the
  // image; 0 when none was found. x and y stay. Once the square covers the
  // whole image the remaining rings are added at once, so an image with
  // too few non-zero pixels ends the search. minAveragePixels below 1
  // throws ert_RangeError, another image type ert_Error naming it.
  virtual void import(const eim_Image& imageA, float factorA, int32 minAveragePixelsA);

  // The typed assignment: the raw graph's, then tags, matrix, positions.
  void assign(const egp_SpatialGraph& graphA);

  // The node at an index (the raw graph's range check).
  egp_SpatialNode& spatialNode(int32 indexA) const {
    return static_cast<egp_SpatialNode&>(*node(indexA));
  }
  ets_Float3DVec& position(int32 indexA) const { return spatialNode(indexA).positionE; }

  // Over the selected nodes: the (x, y) span (all 0 when none), the mean
  // position ((0, 0, 0) when none).
  ets_FloatRect boundingBox(ebs_Flags32 maskA = ebs_Flags32(0xffffffffu)) const;
  ets_Float3DVec center(ebs_Flags32 maskA = ebs_Flags32(0xffffffffu)) const;
  // Node i takes (x, y) of element i and z = 0; the array must hold at
  // least as many elements as there are nodes.
  void import(const ets_Float2DVecArr& arrA);
  // Adds the vector to the selected nodes; returns the node count.
  int32 translate(const ets_Float3DVec& vecA, ebs_Flags32 maskA = ebs_Flags32(0xffffffffu));
  int32 translate(const ets_Float2DVec& vecA, ebs_Flags32 maskA = ebs_Flags32(0xffffffffu));
  // The selected nodes' (x, y) mapped, z = 0; with every node selected the
  // principal axes are mapped as points (their z kept).
  egp_SpatialGraph& map(const ets_VectorMap2D& mapA, ebs_Flags32 maskA = ebs_Flags32(0xffffffffu));
  // This graph becomes the source (unless structurally equal); selected
  // nodes take the map of the source position, the others the source
  // position; with every node selected the principal matrix is the map's
  // linear part times the source's.
  egp_SpatialGraph& map(const ets_Float3DAlt& altA, const egp_SpatialGraph& srcA,
                        ebs_Flags32 maskA = ebs_Flags32(0xffffffffu));
  // c + M (p - c) of the source positions for selected nodes, p for the
  // others; with every node selected the principal matrix is M times the
  // source's.
  egp_SpatialGraph& mapNodes(const ets_Float3DMat& matA, const ets_Float3DVec& centerA,
                             const egp_SpatialGraph& srcA,
                             ebs_Flags32 maskA = ebs_Flags32(0xffffffffu));
  egp_SpatialGraph& mapNodes(const ets_Float3DMat& matA, const ets_Float3DVec& centerA,
                             ebs_Flags32 maskA = ebs_Flags32(0xffffffffu)) {
    return mapNodes(matA, centerA, *this, maskA);
  }
  // The map applied to the selected nodes' positions. A rigid transform
  // (ets_Float3DAlt) or a matrix goes through the graph's own mapping, so
  // that with every node selected the principal matrix follows its linear
  // part; under any other map the principal matrix stays.
  egp_SpatialGraph& mapNodes(const ets_VectorMap3D& mapA,
                             ebs_Flags32 maskA = ebs_Flags32(0xffffffffu));
  // c + f (p - c) for selected nodes, p for the others.
  egp_SpatialGraph& scale(float factorA, const ets_Float3DVec& centerA, const egp_SpatialGraph& srcA,
                          ebs_Flags32 maskA = ebs_Flags32(0xffffffffu));
  egp_SpatialGraph& scale(float factorA, const ets_Float3DVec& centerA,
                          ebs_Flags32 maskA = ebs_Flags32(0xffffffffu)) {
    return scale(factorA, centerA, *this, maskA);
  }
  // About the centre of the selected nodes.
  egp_SpatialGraph& scale(float factorA, ebs_Flags32 maskA = ebs_Flags32(0xffffffffu)) {
    return scale(factorA, center(maskA), *this, maskA);
  }
  // The selected source nodes rotated by |angleA| (radians) about the z
  // axis through |centerA|; other nodes keep their position in this graph.
  egp_SpatialGraph& rotate(double angleA, const ets_Float3DVec& centerA,
                           const egp_SpatialGraph& srcA,
                           ebs_Flags32 maskA = ebs_Flags32(0xffffffffu));
  // The source with |rectA| mapped onto (0, 0)..(width, height); z scaled
  // by the mean of both factors.
  egp_SpatialGraph& rescale(const egp_SpatialGraph& srcA, const ets_IntRect& rectA, int32 widthA,
                            int32 heightA);
  // The (x, y), respectively positions, of the selected nodes or of the
  // nodes at the indices, in that order.
  ege_Cluster2D cluster2D(ebs_Flags32 maskA = ebs_Flags32(0xffffffffu)) const;
  ege_Cluster2D cluster2D(const ebs_IntArr& indexArrA) const;
  ege_Cluster3D cluster3D(const ebs_IntArr& indexArrA) const;
  // The raw subgraph, each kept node with its source position.
  void subGraph(const egp_SpatialGraph& graphA, const ebs_IntArr& refArrA,
                egp_NodeRefType nodeRefA, ebs_IntArr* indexArrA = nullptr);

  ets_Float3DVec principalAxisX() const { return principalMatE.column0(); }
  ets_Float3DVec principalAxisY() const { return principalMatE.column1(); }
  ets_Float3DVec principalAxisZ() const { return principalMatE.column2(); }
  ets_Float3DMat normalizedPrincipalMat() const { return principalMatE.normalizedColumns(); }
  float roll() const { return normalizedPrincipalMat().rollAngle(); }

  // The convex hull of all nodes' (x, y) by gift wrapping, starting at the
  // lowest y, counter-clockwise with y up.
  ets_FloatPolygon convexHull() const;
  // This graph becomes |srcA| carried along the motion of |refA| onto
  // |warpedRefA|, measured at the reference nodes selected by |maskA|: one
  // control point translates, two fit a similarity, more a linear map, and
  // the residuals at the control points are interpolated by inverse square
  // distance. z becomes 0.
  void warpSimilarXY(const egp_SpatialGraph& srcA, const egp_SpatialGraph& refA,
                     const egp_SpatialGraph& warpedRefA,
                     ebs_Flags32 maskA = ebs_Flags32(0xffffffffu));
  // Lines from the mean node position along 32 times the (x, y) of each
  // principal axis, in red, green and cyan.
  void paintAxes(int32 xA, int32 yA, egr_Graphics& graphicsA) const;

  // The record "egp_SpatialGraph" (0x700e).
  static const ebs_ClassId& staticClassId();

  ets_Float3DMat principalMatE;
  ebs_String spatialTagE;

 protected:
  // Throws "<signatureA>: source graph has %i nodes, this graph %i" when
  // the counts differ.
  void checkSourceSize(const egp_SpatialGraph& srcA, const char* signatureA) const;
  // Whether |maskA| selects every node.
  bool selectsAll(ebs_Flags32 maskA) const;
  // Copies the principal matrix, spatial tag and positions of a graph of
  // this size.
  void assignSpatialPart(const egp_SpatialGraph& graphA);
};

#endif  // TARSEL_GRAPH_EGP_SPATIALGRAPH_H_
