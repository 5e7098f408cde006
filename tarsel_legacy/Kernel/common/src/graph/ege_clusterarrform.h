// What the arrays of 2D and of 3D clusters share: the typed assignment
// (the clusters copied), the comparison and the stored form, text
// "<header><name> version = 1.00 \nsize = <n> ( <cluster>, <cluster> )"
// with every cluster in its complete form, binary the version, the count
// and the clusters.
#ifndef TARSEL_GRAPH_EGE_CLUSTERARRFORM_H_
#define TARSEL_GRAPH_EGE_CLUSTERARRFORM_H_

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_versionline.h"

inline constexpr int32 ege_clusterArrVersion = 100;

template <class Cluster>
void ege_copyClusters(ert_TmplArr<Cluster>& toA, const ert_TmplArr<Cluster>& fromA) {
  if (&toA == &fromA) return;
  toA.size(fromA.sizeE, false);
  for (int32 i = 0; i < fromA.sizeE; ++i) toA.dataE[i] = fromA.dataE[i];
}

template <class Arr>
bool ege_equalClusters(const Arr& arrA, const ebs_Object& objectA) {
  if (!objectA.classId().isDerivedFrom(Arr::staticClassId())) return false;
  const Arr* otherL = dynamic_cast<const Arr*>(&objectA);
  if (otherL == nullptr || otherL->sizeE != arrA.sizeE) return false;
  for (int32 i = 0; i < arrA.sizeE; ++i) {
    if (!arrA.dataE[i].operator==(otherL->dataE[i])) return false;
  }
  return true;
}

template <class Arr>
void ege_writeClusters(esm_OutStream& outA, const Arr& arrA) {
  arrA.ebs_Object::write(outA);
  ege_writeVersionLine(outA, (std::string(Arr::staticClassId().nameE) + " version").c_str(),
                       ege_clusterArrVersion);
  using Cluster = std::remove_reference_t<decltype(*arrA.dataE)>;
  ebs_writeElemArr(outA, arrA, " ( ", ", ",
                   [](esm_OutStream& outL, const Cluster& clusterL) { clusterL.write(outL); });
}

template <class Arr>
void ege_readClusters(esm_InStream& inA, Arr& arrA, const char* signatureA) {
  arrA.ebs_Object::read(inA);
  ege_readVersionLine(inA, (std::string(Arr::staticClassId().nameE) + " version").c_str(),
                      ege_clusterArrVersion, Arr::staticClassId());
  using Cluster = std::remove_reference_t<decltype(*arrA.dataE)>;
  ebs_readElemArr(inA, arrA, signatureA,
                  [](esm_InStream& inL, Cluster& clusterL) { clusterL.read(inL); });
}

#endif  // TARSEL_GRAPH_EGE_CLUSTERARRFORM_H_
