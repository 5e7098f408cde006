/*
 * Adds to evc_CueGraph the handling of a graph whose collection is an egc_AbsNetCueArr. It has no
 * data of its own: copying goes to the base class, and streaming appends a class tail to the base
 * form. The Gabor bank is looked up in the collection on demand, and createTrafo passes it on to
 * build a matching transform.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetgraph.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_cuegraphform.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_AbsNetGraph::staticClassId() { return egc_classIdArr[0x16]; }

ebs_Object& egc_AbsNetGraph::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_AbsNetGraph>(
      objectA, "ebs_Object& egc_AbsNetGraph::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& egc_AbsNetGraph::operator=(const evc_Cue& cueA) {
  // The cast picks the checked ebs_Object overload; without it the call would resolve to this same
  // function and recurse without end.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_AbsNetGraph& egc_AbsNetGraph::operator=(const egc_AbsNetGraph& graphA) {
  evc_CueGraph::operator=(static_cast<const evc_CueGraph&>(graphA));
  return *this;
}

const egc_GaborParam& egc_AbsNetGraph::gaborParam() const {
  return egc_graphCollection<egc_AbsNetCueArr>(
             *this, "const egc_GaborParam& egc_AbsNetGraph::gaborParam() const")
      .gaborParam();
}

ebs_ObjectPtr egc_AbsNetGraph::createTrafo(int32 precisionA) const {
  return egc_createTrafo(egc_AbsCue::staticClassId(), gaborParam(), precisionA);
}

esm_OutStream& egc_AbsNetGraph::write(esm_OutStream& outA) const {
  evc_CueGraph::write(outA);
  egc_writeGraphTail(outA, staticClassId());
  return outA;
}

esm_InStream& egc_AbsNetGraph::read(esm_InStream& inA) {
  // Reading goes into a local graph, so a throw in the base form or in the tail leaves this graph
  // as it was.
  egc_AbsNetGraph readL;
  readL.evc_CueGraph::read(inA);
  egc_readGraphTail(inA, staticClassId());
  operator=(readL);
  return inA;
}
