/*
 * Builds maps between stored point clusters and prints them as text. One command sets up a 2D
 * radial-basis-function map from two clusters and applies it to the points of a third; the other
 * estimates an affine map between two 3D clusters. Both load their clusters through a helper that
 * checks the class, then view the result as that type through a second helper.
 */
#include "demo/face/tarseltool/tarseltool_clusters.h"

#include <cstdio>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"

namespace {

// The stored object of |fileA| as a |Type| (or a class derived from it).
template <class Type>
ebs_ObjectPtr clusterMapsLoad(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  // A missing object and an object of the wrong class give the same error, so the cast in
  // clusterMapsAs succeeds for a pointer loaded with the same Type.
  if (!ptrL || dynamic_cast<const Type*>(ptrL.get()) == nullptr) {
    throw ert_Error("tarseltool: '%s' holds no object of class '%s'", fileA,
                    Type::staticClassId().nameE);
  }
  return ptrL;
}

template <class Type>
const Type& clusterMapsAs(const ebs_ObjectPtr& ptrA) {
  return dynamic_cast<const Type&>(*ptrA);
}

}  // namespace

int tarselRunClusterMaps(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[0], "rbf") == 0) {
    ege_RBFMap2D mapL;
    mapL.setType(ege_rbfType(argv[1]));
    mapL.setAltType(ets_altType(argv[2]));
    mapL.setSrcCluster(clusterMapsAs<ege_Cluster2D>(clusterMapsLoad<ege_Cluster2D>(argv[3])));
    mapL.setDstCluster(clusterMapsAs<ege_Cluster2D>(clusterMapsLoad<ege_Cluster2D>(argv[4])));
    // Kept in a named pointer because pointsL refers into the object throughout the loop.
    const ebs_ObjectPtr pointsPtrL = clusterMapsLoad<ege_Cluster2D>(argv[5]);
    const ege_Cluster2D& pointsL = clusterMapsAs<ege_Cluster2D>(pointsPtrL);
    std::printf("points %d\n", pointsL.size());
    for (int32 i = 0; i < pointsL.size(); ++i) {
      const ets_Float2DVec imageL = mapL.map(pointsL[i]);
      std::printf("%.9g %.9g\n", imageL.xE, imageL.yE);
    }
    // The points go through stdio and the map through the library's own stream. Without the flush
    // the map could appear ahead of the points.
    std::fflush(stdout);
    mapL.write(esm_stdOut());
    esm_stdOut().sync();
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[0], "alt3d") == 0) {
    const ets_AltType typeL = ets_altType(argv[1]);
    const ebs_ObjectPtr sourceL = clusterMapsLoad<ege_Cluster3D>(argv[2]);
    const ebs_ObjectPtr targetL = clusterMapsLoad<ege_Cluster3D>(argv[3]);
    const ets_Float3DAlt altL =
        clusterMapsAs<ege_Cluster3D>(sourceL).alt(clusterMapsAs<ege_Cluster3D>(targetL), typeL);
    const ets_Float3DMat& m = altL.matE;
    std::printf("%s\n", ets_string(typeL).cStr());
    // The matrix is printed row by row, so the first three numbers are its first row.
    std::printf("mat %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", m.a11E, m.a12E, m.a13E,
                m.a21E, m.a22E, m.a23E, m.a31E, m.a32E, m.a33E);
    std::printf("vec %.9g %.9g %.9g\n", altL.vecE.xE, altL.vecE.yE, altL.vecE.zE);
    std::fflush(stdout);
    return 0;
  }
  return 2;
}
