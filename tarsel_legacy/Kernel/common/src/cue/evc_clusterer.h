// The base of the objects that group a collection of cues into clusters of
// mutually similar cues, measured with a relator.
#ifndef TARSEL_CUE_EVC_CLUSTERER_H_
#define TARSEL_CUE_EVC_CLUSTERER_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"

class evc_Clusterer : public ebs_Object {
 public:
  evc_Clusterer() = default;
  evc_Clusterer(const evc_Clusterer&) : ert_RefCounted(), ebs_Object() {}
  ~evc_Clusterer() override = default;

  // This class (and derived ones) only; nothing is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for this class and derived classes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The class's own operations, in slot order; the assignment does
  // nothing.
  virtual evc_Clusterer& operator=(const evc_Clusterer& objectA);
  // A cluster id for every cue of the collection (-1: none), from the
  // relator's similarities, the threshold (negative: the clusterer's own)
  // and the size limit; the number of new clusters.
  virtual int32 createClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA) const = 0;
  // Existing clusters for the unassigned cues; how many got one.
  virtual int32 assignClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               ebs_IntArr& idArrA, float thrA) const = 0;
  // |countA| cues spread over the collection; how many were picked.
  virtual int32 selectRepresentatives(const ebs_ObjectCollection& cueArrA,
                                      const evc_Relator& relatorA, int32 countA,
                                      ebs_IntArr& indexArrA) const = 0;

  // The record "evc_Clusterer" (0x15016).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_CLUSTERER_H_
