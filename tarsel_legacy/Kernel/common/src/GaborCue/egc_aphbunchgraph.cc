/*
 * Adds class checks, a version line of its own and access to the bank to the general cue graph,
 * and holds no further data. The bank belongs to the cue collection: gaborParam fetches it there
 * and createTrafo builds on gaborParam, so both throw when the collection is of another class.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchgraph.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_cuegraphform.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_APhBunchGraph::staticClassId() { return egc_classIdArr[0x19]; }

ebs_Object& egc_APhBunchGraph::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhBunchGraph>(
      objectA, "ebs_Object& egc_APhBunchGraph::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& egc_APhBunchGraph::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_APhBunchGraph& egc_APhBunchGraph::operator=(const egc_APhBunchGraph& graphA) {
  evc_CueGraph::operator=(static_cast<const evc_CueGraph&>(graphA));
  return *this;
}

const egc_GaborParam& egc_APhBunchGraph::gaborParam() const {
  return egc_graphCollection<egc_APhBunchCueArr>(
             *this, "const egc_GaborParam& egc_APhBunchGraph::gaborParam() const")
      .gaborParamE;
}

ebs_ObjectPtr egc_APhBunchGraph::createTrafo(int32 precisionA) const {
  return egc_createTrafo(egc_APhCue::staticClassId(), gaborParam(), precisionA);
}

esm_OutStream& egc_APhBunchGraph::write(esm_OutStream& outA) const {
  evc_CueGraph::write(outA);
  egc_writeGraphTail(outA, staticClassId());
  return outA;
}

esm_InStream& egc_APhBunchGraph::read(esm_InStream& inA) {
  // Both parts are read into a local graph, in the order write puts them out; a throw in either
  // leaves this graph unchanged.
  egc_APhBunchGraph readL;
  readL.evc_CueGraph::read(inA);
  egc_readGraphTail(inA, staticClassId());
  operator=(readL);
  return inA;
}
