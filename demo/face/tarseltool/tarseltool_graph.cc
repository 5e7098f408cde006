/*
 * Reads stored landmark graphs and prints what the library computes from them as labelled text.
 * The subcommand is chosen by its name and argument count together, and each graph comes in
 * through one loader that checks its class. Floats are printed with nine significant digits,
 * enough to restore the same 32-bit value when read back. Text leaves both through printf and, for
 * a whole graph, through the library's own stream, so the order of flushes matters.
 */
#include "demo/face/tarseltool/tarseltool_graph.h"

#include <cstdio>
#include <cstring>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_transformmat.h"

namespace {

// The stored spatial graph of |fileA|, held by |ptrA|.
const egp_SpatialGraph& graphToolLoad(const char* fileA, ebs_ObjectPtr& ptrA) {
  // The returned reference points into the object held by ptrA, so the caller must keep ptrA alive
  // while it uses the graph.
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_readObjectPtr(ptrA, *streamL);
  // An empty pointer and an object of another class both end as null here, so the one test below
  // covers both.
  const egp_SpatialGraph* graphL =
      ptrA ? dynamic_cast<const egp_SpatialGraph*>(ptrA.get()) : nullptr;
  if (graphL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds no object of class 'egp_SpatialGraph'", fileA);
  }
  return *graphL;
}

void graphToolPrintMat(const char* labelA, const ets_Float3DMat& mA) {
  std::printf("%s %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", labelA, mA.a11E, mA.a12E, mA.a13E,
              mA.a21E, mA.a22E, mA.a23E, mA.a31E, mA.a32E, mA.a33E);
}

// Entry i is the position of node i, copied out.
ets_Float3DVecArr graphToolPositions(const egp_SpatialGraph& graphA) {
  ets_Float3DVecArr arrL;
  arrL.size(graphA.size());
  for (int32 i = 0; i < graphA.size(); ++i) arrL[i] = graphA.position(i);
  return arrL;
}

}  // namespace

int tarselRunGraph(int argc, char** argv) {
  // Checked first because argv[1] is read below.
  if (argc < 2 || std::strcmp(argv[0], "graph") != 0) return 2;
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "align") == 0) {
    ebs_ObjectPtr refPtrL, foundPtrL;
    const egp_SpatialGraph& refL = graphToolLoad(argv[2], refPtrL);
    const egp_SpatialGraph& foundL = graphToolLoad(argv[3], foundPtrL);
    const ets_AltType typeL = argc == 5 ? ets_altType(argv[4]) : ets_LINEAR;
    const ets_Float2DAlt alt2L = egp_float2DAlt(refL, foundL, typeL);
    std::printf("alt2d %s\n", ets_string(typeL).cStr());
    std::printf("mat %.9g %.9g %.9g %.9g\n", alt2L.matE.a11E, alt2L.matE.a12E, alt2L.matE.a21E,
                alt2L.matE.a22E);
    std::printf("vec %.9g %.9g\n", alt2L.vecE.xE, alt2L.vecE.yE);
    const ets_Float3DAlt alt3L = egp_float3DAlt(refL, foundL, typeL);
    std::printf("alt3d %s\n", ets_string(typeL).cStr());
    graphToolPrintMat("mat", alt3L.matE);
    std::printf("vec %.9g %.9g %.9g\n", alt3L.vecE.xE, alt3L.vecE.yE, alt3L.vecE.zE);
    std::printf("sim %.9g\n", egp_spatialSim(refL, foundL));
    const ets_FloatPolygon hullL = refL.convexHull();
    std::printf("hull %d\n", hullL.sizeE);
    for (int32 i = 0; i < hullL.sizeE; ++i) std::printf("%.9g %.9g\n", hullL[i].xE, hullL[i].yE);
    egp_SpatialGraph warpedL;
    warpedL.warpSimilarXY(refL, refL, foundL);
    std::printf("warped\n");
    // The lines so far may still sit in stdio's buffer; without this flush they could appear after
    // the graph, which goes out through another stream.
    std::fflush(stdout);
    warpedL.write(esm_stdOut());
    esm_stdOut().sync();
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "transform") == 0) {
    ebs_ObjectPtr aPtrL, bPtrL;
    const ets_Float3DVecArr aL = graphToolPositions(graphToolLoad(argv[2], aPtrL));
    const ets_Float3DVecArr bL = graphToolPositions(graphToolLoad(argv[3], bPtrL));
    // Both calls are given this same matrix, so the first result is printed before the second call
    // runs.
    ets_Float3DMat mL;
    graphToolPrintMat("mat", egp_transformMat(mL, aL, bL, false));
    graphToolPrintMat("completed", egp_transformMat(mL, aL, bL, true));
    std::fflush(stdout);
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "depth") == 0) {
    ebs_ObjectPtr graphPtrL;
    // A copy, since the loaded graph is const and the import changes depths.
    egp_SpatialGraph graphL(graphToolLoad(argv[2], graphPtrL));
    const eim_ByteImage imageL = tarselLoadImage(argv[3]);
    // The integer is parsed as a double first, so "1e1" is taken as 10 while "2.5" throws.
    graphL.import(imageL, static_cast<float>(tarselImageNumber(argv[4])), tarselImageInt(argv[5]));
    for (int32 i = 0; i < graphL.size(); ++i) {
      std::printf("%i %.9g\n", graphL.node(i)->idE, graphL.position(i).zE);
    }
    std::fflush(stdout);
    return 0;
  }
  // Also reached by a known subcommand with the wrong count, such as "graph align REF".
  return 2;
}
