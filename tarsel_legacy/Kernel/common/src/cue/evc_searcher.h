// The base of the objects that find the most similar cues of a gallery for
// a probe cue.
#ifndef TARSEL_CUE_EVC_SEARCHER_H_
#define TARSEL_CUE_EVC_SEARCHER_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"

class evc_Searcher : public ebs_Object {
 public:
  evc_Searcher() = default;
  evc_Searcher(const evc_Searcher&) : ert_RefCounted(), ebs_Object() {}
  ~evc_Searcher() override = default;

  // This class (and derived ones) only; nothing is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for this class and derived classes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The class's own operations, in slot order; the assignment does
  // nothing.
  virtual evc_Searcher& operator=(const evc_Searcher& objectA);
  // Gives the searcher its gallery and relator; throws here.
  virtual void assign(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA);
  // Whether the search is approximate: false here, and 1 into |valueA|
  // when given.
  virtual bool approximation(float* valueA) const;
  // Tuning hooks of concrete searchers: the number of candidates kept and
  // the similarity below which candidates are dropped. Nothing here.
  virtual void candidates(int32 countA);
  virtual void threshold(float thrA);
  // The indices and similarities of the best |sizeA| gallery entries; how
  // many were found. Throws here.
  virtual int32 search(const evc_Cue& probeA, int32 sizeA, ebs_IntArr& idxArrA,
                       ebs_FloatArr& simArrA) const;
  // One step of building the search structure; how many steps remain.
  // Here there is nothing to build: 1 into |progressA| when given, and 0.
  virtual int32 clusterStep(float* progressA);
  // The built search structure; nothing here.
  virtual void saveClusterData(esm_OutStream& outA) const;
  virtual void loadClusterData(esm_InStream& inA);

  // The record "evc_Searcher" (0x15018).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_SEARCHER_H_
