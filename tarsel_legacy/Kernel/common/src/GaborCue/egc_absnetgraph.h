// A network graph: a cue graph whose collection holds per node a network
// scoring magnitude jets.
#ifndef TARSEL_GABORCUE_EGC_ABSNETGRAPH_H_
#define TARSEL_GABORCUE_EGC_ABSNETGRAPH_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraph.h"

class egc_AbsNetGraph : public evc_CueGraph {
 public:
  egc_AbsNetGraph() = default;
  egc_AbsNetGraph(const egc_AbsNetGraph& graphA) : ert_RefCounted(), evc_CueGraph(graphA) {}
  ~egc_AbsNetGraph() override = default;

  // Graphs of this class (and derived) only; the cue graph part is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The cue graph's form, then this class's header and version 1.00.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // egc_createTrafo for magnitude jets with the graph's bank (gaborParam).
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  virtual egc_AbsNetGraph& operator=(const egc_AbsNetGraph& graphA);

  // The bank of the cue collection, which must be an egc_AbsNetCueArr (or
  // derived); another collection throws naming it.
  virtual const egc_GaborParam& gaborParam() const;

  // The record "egc_AbsNetGraph" (0x16016).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GABORCUE_EGC_ABSNETGRAPH_H_
