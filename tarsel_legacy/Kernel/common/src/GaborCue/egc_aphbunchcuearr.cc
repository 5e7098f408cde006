/*
 * Keeps for each graph node one flat array of magnitude/phase coefficients in which the node's
 * example jets lie one after another, and beside it the number of examples. With stride as the
 * bank's size, node i holds bunchSizeArrE[i] · stride coefficients; create starts from zero and
 * read enforces the rule. Lookup builds no new jet: cue points the one shared bunchCueE at the
 * node's array, so the reference it returns shows another node after the next call.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcuearr.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_homcuearrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 bunchCueArrVersion = 100;

}  // namespace

const ebs_ClassId& egc_APhBunchCueArr::staticClassId() { return egc_classIdArr[0x18]; }

// Resolves the runtime class, then calls the typed assignment; the cue and collection overloads
// come here too, so the class check is made in one place.
ebs_Object& egc_APhBunchCueArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhBunchCueArr>(
      objectA, "ebs_Object& egc_APhBunchCueArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& egc_APhBunchCueArr::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueCollection& egc_APhBunchCueArr::operator=(const evc_CueCollection& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_APhBunchCueArr& egc_APhBunchCueArr::operator=(const egc_APhBunchCueArr& arrA) {
  if (&arrA == this) return *this;
  cueArrE = arrA.cueArrE;
  bunchSizeArrE = arrA.bunchSizeArrE;
  gaborParamE = arrA.gaborParamE;
  // The shared jet is rebuilt without examples instead of copied, since the source's may still be
  // attached to the source's node arrays.
  bunchCueE.create(0, gaborParamE);
  return *this;
}

void egc_APhBunchCueArr::create(int32 nodesA, const egc_GaborParam& gaborParamA) {
  // Called before any member changes, so a throw here leaves the array as it was.
  egc_cueDataSize(nodesA, 1, "void egc_APhBunchCueArr::create( int32 nodesA, const "
                             "egc_GaborParam& gaborParamA )");
  gaborParamE = gaborParamA;
  cueArrE.assign(static_cast<size_t>(nodesA), ebs_AbsPhaseArr());
  bunchSizeArrE.size(nodesA);
  // Zero examples match the empty node arrays assigned above.
  for (int32 i = 0; i < nodesA; ++i) bunchSizeArrE.dataE[i] = 0;
  bunchCueE.create(0, gaborParamE);
}

void egc_APhBunchCueArr::free() {
  cueArrE.clear();
  bunchSizeArrE.free();
  bunchCueE.free();
}

const evc_Cue& egc_APhBunchCueArr::cue(int32 indexA) const {
  egc_checkCueIndex(indexA, size(), "const evc_Cue& egc_APhBunchCueArr::cue( int32 indexA ) const");
  // gaborParamE is public and can change between calls; a jet of another stride would cut the
  // node's array at the wrong places.
  if (bunchCueE.stride() != gaborParamE.size()) bunchCueE.create(0, gaborParamE);
  bunchCueE.attach(bunchSizeArrE.dataE[indexA], cueArrE[static_cast<size_t>(indexA)].dataE);
  return bunchCueE;
}

esm_OutStream& egc_APhBunchCueArr::write(esm_OutStream& outA) const {
  evc_writeNamedHeader(outA, *this, staticClassId(), bunchCueArrVersion);
  evc_writeField(outA, "gabor param =    ", gaborParamE);
  evc_writeField(outA, "bunch size arr = ", bunchSizeArrE);
  evc_writeField(outA, "number of cues = ", size());
  for (const ebs_AbsPhaseArr& nodeL : cueArrE) {
    nodeL.write(outA);
    if (outA.ascii()) outA.write("\n");
  }
  return outA;
}

esm_InStream& egc_APhBunchCueArr::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& egc_APhBunchCueArr::read( esm_InStream& )";
  evc_readNamedHeader(inA, *this, staticClassId(), bunchCueArrVersion);
  egc_APhBunchCueArr readL;
  evc_readField(inA, "gabor param =", readL.gaborParamE);
  // Kept apart from readL because create sets the bunch sizes back to zero.
  ebs_IntArr sizesL;
  evc_readField(inA, "bunch size arr =", sizesL);
  int32 countL = 0;
  evc_readField(inA, "number of cues =", countL);
  ebs_checkStoredCount(inA, countL, signatureL);
  // The loop below indexes the sizes by node, so both counts must agree first.
  if (sizesL.sizeE != countL) {
    throw ert_Error("%s: %i bunch sizes for %i nodes", signatureL, sizesL.sizeE, countL);
  }
  readL.create(countL, readL.gaborParamE);
  const int32 strideL = readL.gaborParamE.size();
  for (int32 i = 0; i < countL; ++i) {
    ebs_AbsPhaseArr& nodeL = readL.cueArrE[static_cast<size_t>(i)];
    nodeL.read(inA);
    // A bank without coefficients holds no jets either, so that a stored
    // bunch size cannot drive a loop over empty examples.
    if (sizesL.dataE[i] < 0 || (strideL == 0 && sizesL.dataE[i] != 0) ||
        nodeL.sizeE != static_cast<int64>(sizesL.dataE[i]) * strideL) {
      // With a stride of 8, a bunch of 3 needs exactly 24 coefficients.
      throw ert_Error("%s: data size %i != %i cues × %i", signatureL, nodeL.sizeE,
                      sizesL.dataE[i], strideL);
    }
  }
  readL.bunchSizeArrE = sizesL;
  // Assigned only after every node has passed, so a failed read leaves this array unchanged.
  operator=(readL);
  return inA;
}

ebs_ObjectPtr egc_APhBunchCueArr::createTrafo(int32 precisionA) const {
  return egc_createTrafo(egc_APhCue::staticClassId(), gaborParamE, precisionA);
}
