// The base of the relators between clusters of cues: a cluster is a
// collection of cues, related pair by pair with a given relator.
#ifndef TARSEL_CUE_EVC_CLUSTERRELATOR_H_
#define TARSEL_CUE_EVC_CLUSTERRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"

class evc_ClusterRelator : public ebs_Object {
 public:
  evc_ClusterRelator() = default;
  evc_ClusterRelator(const evc_ClusterRelator&) : ert_RefCounted(), ebs_Object() {}
  ~evc_ClusterRelator() override = default;

  // This class (and derived ones) only; nothing is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for this class and derived classes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The class's own operations, in slot order; the assignment does
  // nothing.
  virtual evc_ClusterRelator& operator=(const evc_ClusterRelator& objectA);
  // The similarity of two clusters of cues.
  virtual float compareClusters(const evc_Relator& relatorA, const ebs_ObjectCollection& cluster1A,
                                const ebs_ObjectCollection& cluster2A) const = 0;
  // The similarity of one cue with a cluster.
  virtual float compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                                 const ebs_ObjectCollection& clusterA) const = 0;

  // The record "evc_ClusterRelator" (0x15017).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_CLUSTERRELATOR_H_
