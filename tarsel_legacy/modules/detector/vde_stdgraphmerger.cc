/*
 * Blends two landmark graphs into one and stores the four settings that steer it. The result holds
 * the nodes of the first graph in their order, blended where the second graph has the same id, and
 * then, if asked for, those found only in the second. Only ids, positions and the principal matrix
 * are carried over. The copy and comparison operators cover the same four settings, so a new
 * setting has to be added to them as well as to write and read.
 */
#include "tarsel_legacy/modules/detector/vde_stdgraphmerger.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

constexpr int32 stdGraphMergerVersion = 100;

// Text: the value only when its label follows; binary: always.
template <class Type>
void mergerReadOptional(esm_InStream& inA, const char* labelA, Type& valueA) {
  if (inA.ascii() && !inA.match(labelA)) return;
  inA.read(valueA);
}

}  // namespace

const ebs_ClassId& vde_StdGraphMerger::staticClassId() { return vde_classIdArr[0x13]; }

ebs_Object& vde_StdGraphMerger::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_StdGraphMerger>(
      objectA, "ebs_Object& vde_StdGraphMerger::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

egp_GraphMerger& vde_StdGraphMerger::operator=(const egp_GraphMerger& mergerA) {
  // The cast selects the overload with the class check. Without it the argument would match this
  // very function, which would call itself without end.
  operator=(static_cast<const ebs_Object&>(mergerA));
  return *this;
}

vde_StdGraphMerger& vde_StdGraphMerger::operator=(const vde_StdGraphMerger& mergerA) {
  useUnmatched1E = mergerA.useUnmatched1E;
  useUnmatched2E = mergerA.useUnmatched2E;
  matBalanceE = mergerA.matBalanceE;
  nodeBalanceE = mergerA.nodeBalanceE;
  return *this;
}

bool vde_StdGraphMerger::operator==(const ebs_Object& objectA) const {
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const auto& otherL = static_cast<const vde_StdGraphMerger&>(objectA);
  return useUnmatched1E == otherL.useUnmatched1E && useUnmatched2E == otherL.useUnmatched2E &&
         matBalanceE == otherL.matBalanceE && nodeBalanceE == otherL.nodeBalanceE;
}

esm_OutStream& vde_StdGraphMerger::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, stdGraphMergerVersion);
  evc_writeField(outA, "use unmatched 1 = ", useUnmatched1E);
  evc_writeField(outA, "use unmatched 2 = ", useUnmatched2E);
  evc_writeField(outA, "mat balance =     ", matBalanceE);
  evc_writeField(outA, "node balance =    ", nodeBalanceE);
  return outA;
}

esm_InStream& vde_StdGraphMerger::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, stdGraphMergerVersion);
  // Starts from the current settings rather than the defaults, so that a label left out of a text
  // keeps the value this object had.
  vde_StdGraphMerger readL(*this);
  mergerReadOptional(inA, "use unmatched 1 =", readL.useUnmatched1E);
  mergerReadOptional(inA, "use unmatched 2 =", readL.useUnmatched2E);
  mergerReadOptional(inA, "mat balance =", readL.matBalanceE);
  mergerReadOptional(inA, "node balance =", readL.nodeBalanceE);
  // The object changes only here, after all four fields have been read without an exception.
  operator=(readL);
  return inA;
}

egp_SpatialGraph vde_StdGraphMerger::merge(const egp_SpatialGraph& graph1A,
                                           const egp_SpatialGraph& graph2A) {
  // The qualified name is needed: an unqualified call with two graphs would come straight back
  // here.
  return egp_GraphMerger::merge(graph1A, graph2A);
}

void vde_StdGraphMerger::merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                               egp_SpatialGraph& outA) {
  // The inputs may be the output itself: work on a fresh graph.
  egp_SpatialGraph mergedL;
  const float mL = matBalanceE;
  const float nL = nodeBalanceE;
  // Balance 0 gives the first matrix and 1 the second; 0.25 with diagonals 1 and 3 gives 0.75 +
  // 0.75 = 1.5. The balance is not clamped, so values outside 0 to 1 extrapolate.
  mergedL.principalMatE = (1.0f - mL) * graph1A.principalMatE + mL * graph2A.principalMatE;
  for (int32 i = 0; i < graph1A.size(); ++i) {
    const int32 idL = graph1A.spatialNode(i).idE;
    // A negative index means that the second graph lacks the id.
    const int32 jL = graph2A.nodeIndex(idL);
    if (jL >= 0) {
      // With balance 0.5, x values of 10 and 20 give 15.
      vde_appendNode(mergedL, idL, graph1A.position(i) * (1.0f - nL) + graph2A.position(jL) * nL);
    } else if (useUnmatched1E) {
      vde_appendNode(mergedL, idL, graph1A.position(i));
    }
  }
  if (useUnmatched2E) {
    for (int32 j = 0; j < graph2A.size(); ++j) {
      const int32 idL = graph2A.spatialNode(j).idE;
      // The lookup is in the first graph, not in the merged one, so the answer does not depend on
      // useUnmatched1E.
      if (graph1A.nodeIndex(idL) < 0) vde_appendNode(mergedL, idL, graph2A.position(j));
    }
  }
  // Comes after the last read of either input, as this may overwrite one of them.
  outA = mergedL;
}
