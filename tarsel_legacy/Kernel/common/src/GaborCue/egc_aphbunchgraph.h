// A bunch graph: a cue graph whose collection holds per node a bunch of
// magnitude/phase example jets of one bank; the bunch-graph image relator
// matches it against magnitude/phase cue images.
#ifndef TARSEL_GABORCUE_EGC_APHBUNCHGRAPH_H_
#define TARSEL_GABORCUE_EGC_APHBUNCHGRAPH_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraph.h"

class egc_APhBunchGraph : public evc_CueGraph {
 public:
  egc_APhBunchGraph() = default;
  egc_APhBunchGraph(const egc_APhBunchGraph& graphA) : ert_RefCounted(), evc_CueGraph(graphA) {}
  ~egc_APhBunchGraph() override = default;

  // Graphs of this class (and derived) only; the cue graph part is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The cue graph's form, then this class's header and version 1.00.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // egc_createTrafo for magnitude/phase jets with the graph's bank (gaborParam).
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  virtual egc_APhBunchGraph& operator=(const egc_APhBunchGraph& graphA);

  // The bank of the cue collection, which must be an egc_APhBunchCueArr (or
  // derived); another collection throws naming it.
  const egc_GaborParam& gaborParam() const;

  // The record "egc_APhBunchGraph" (0x16019).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GABORCUE_EGC_APHBUNCHGRAPH_H_
