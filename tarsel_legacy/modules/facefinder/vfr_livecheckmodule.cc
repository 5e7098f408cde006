/*
 * Each run turns the carrier's image and graph into one feature vector, stores its two projections
 * in the same row of both buffers and, once all rows are filled, passes the difference of their
 * spreads through a logistic function. The buffers, work images and frame count are mutable, so a
 * const run still changes the module, and the frames of one sequence must go through one object in
 * order. Reset, assignment from another module and reading set the count to 0, after which the
 * buffers must fill again. The stored form holds settings, not the state of a run.
 */
#include "tarsel_legacy/modules/facefinder/vfr_livecheckmodule.h"

#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

namespace {

constexpr int32 liveCheckVersion = 101;
constexpr const char* liveCheckSignature = "void vfr_LiveCheckModule::inProcess() const";
constexpr const char* liveCheckResetCommand = "reset";

void liveCheckWrite(esm_OutStream& outA, const char* labelA, size_t widthA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, widthA).c_str(), valueA);
}

// Two is the least count because the spread divides by the count less one.
void liveCheckRequireBuffer(int32 bufSizeA, const char* signatureA) {
  if (bufSizeA < 2) throw ert_Error("%s:\nbuf size must be at least 2", signatureA);
}

const ets_VectorMap& liveCheckMap(const ebs_ObjectSet& analyzerA, int32 idA) {
  return static_cast<const ets_VectorMap&>(analyzerA.objectRef(idA).object(ets_VectorMap::staticClassId()));
}

}  // namespace

const ebs_ClassId& vfr_LiveCheckModule::staticClassId() { return vfr_classIdArr[0x16]; }

// Works in two passes, first the mean row, then the distances from it. Rows (1) and (3) have mean
// 2 and squared distances 1 and 1, so the spread is 2 / 1 = 2. Row order matters only for
// rounding, so a ring buffer can be passed without finding its oldest row. The array must hold at
// least countA rows.
float vfr_rowSpread(const ets_FloatVecArr& rowsA, int32 countA) {
  const char* signatureL = "float vfr_rowSpread( const ets_FloatVecArr& rowsA, int32 countA )";
  liveCheckRequireBuffer(countA, signatureL);
  const int32 sizeL = rowsA[0].size();
  // The rows' float mean, then the squared distances through the shared dot
  // product, summed in float like the rows themselves.
  std::vector<float> meanL(static_cast<size_t>(sizeL), 0.0f);
  for (int32 r = 0; r < countA; ++r) {
    // The rows are otherwise taken to be as long as the first; a shorter one
    // would be read past its end.
    if (rowsA[r].size() != sizeL) throw ert_Error("%s:\nrows differ in size", signatureL);
    for (int32 i = 0; i < sizeL; ++i) meanL[static_cast<size_t>(i)] += rowsA[r][i];
  }
  for (float& m : meanL) m /= static_cast<float>(countA);
  std::vector<float> diffL(static_cast<size_t>(sizeL));
  float sumL = 0.0f;
  for (int32 r = 0; r < countA; ++r) {
    for (int32 i = 0; i < sizeL; ++i) {
      diffL[static_cast<size_t>(i)] = rowsA[r][i] - meanL[static_cast<size_t>(i)];
    }
    sumL += ets_dotProduct(diffL.data(), diffL.data(), sizeL);
  }
  return sumL / static_cast<float>(countA - 1);
}

ebs_Object& vfr_LiveCheckModule::operator=(const ebs_Object& objectA) {
  const vfr_LiveCheckModule& sourceL = ebs_assignable<vfr_LiveCheckModule>(
      objectA, "ebs_Object& vfr_LiveCheckModule::operator=( const ebs_Object& objectA ) : ");
  // Assigning a module to itself returns before the resets below, so a running sequence goes on.
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  refGraphE = sourceL.refGraphE;
  scaleFactorE = sourceL.scaleFactorE;
  workWidthE = sourceL.workWidthE;
  histEqualizationE = sourceL.histEqualizationE;
  gaborParamE = sourceL.gaborParamE;
  analyzerE = sourceL.analyzerE;
  bufSizeE = sourceL.bufSizeE;
  fermiFactorE = sourceL.fermiFactorE;
  // Buffers and work images are not copied; clearing this flag makes the next run size the buffers
  // for the new bufSizeE.
  initializedE = false;
  frameCountE = 0;
  return *this;
}

bool vfr_LiveCheckModule::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == classId().idE;
}

// Both references may be empty here: the analyzer is optional, and the reference graph may not be
// set yet.
void vfr_LiveCheckModule::collectivate() {
  if (!refGraphE.empty()) refGraphE.ptrE->collectivate();
  if (!analyzerE.empty()) analyzerE.ptrE->collectivate();
}

// A null result is the normal answer to "reset", not a sign of failure; other commands go to the
// base class.
void* vfr_LiveCheckModule::execute(const ebs_String& commandA, void* argPtrA) {
  if (commandA == liveCheckResetCommand) {
    invalidate();
    return nullptr;
  }
  return epi_Module::execute(commandA, argPtrA);
}

ebs_ObjectPtr vfr_LiveCheckModule::execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) {
  if (commandA == liveCheckResetCommand) {
    invalidate();
    return ebs_ObjectPtr();
  }
  return epi_Module::execute(commandA, objectListA);
}

bool vfr_LiveCheckModule::canExecute(const ebs_String& commandA) const {
  return commandA == liveCheckResetCommand;
}

void vfr_LiveCheckModule::inProcess() const {
  // Checked on each run, since bufSizeE is a public field that can change without a read. It must
  // precede the modulo below, which a size of 0 would break.
  liveCheckRequireBuffer(bufSizeE, liveCheckSignature);
  // Besides the first run, buffers of another size (the size changed
  // without a read) are sized anew: the row index would leave them.
  if (!initializedE || buffer1E.size() != bufSizeE) {
    buffer1E.size(bufSizeE);
    buffer2E.size(bufSizeE);
    // The old count must not outlive the old rows: a count of 15 kept while the size goes from 10
    // to 12 would pass for full buffers with rows still unfilled.
    invalidate();
    initializedE = true;
  }
  const eim_Image& imageL = dcrE.image(epi_MAIN_BYTE_IMAGE);
  const egp_SpatialGraph& graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Scaling changes the graph, so it works on a fresh copy; applied to refGraphE itself, the
  // factor would build up from frame to frame.
  vfr_copyReference(refGraphE, refWorkE, liveCheckSignature);
  refWorkE.scale(scaleFactorE);
  vfr_fitFaceToReference(imageL, graphL, workWidthE, refWorkE, graphE, rbfMapE, workImageE);
  positionsE = refWorkE.cluster2D();
  // Equalisation has to come before the cue image is built, or the Gabor responses would be those
  // of the unequalised pixels.
  if (histEqualizationE) vfr_equalizeFaceBox(refWorkE, histEqualizationWorkE, workImageE);
  cueImageE.init(workImageE, gaborParamE);
  cueImageE.extractCues(positionsE, jetArrE);
  // One element per node and kernel: 5 nodes with 8 kernels give 40, the input length both vector
  // maps must accept. Only magnitudes are used, the phases are left out.
  const int32 countL = jetArrE.size() * jetArrE.stride();
  featureVecE.size(countL);
  for (int32 i = 0; i < countL; ++i) featureVecE[i] = jetArrE.cueDataE.dataE[i].absE;
  // Unit length removes the overall strength of the responses, so a mere change of contrast adds
  // little to the spread.
  featureVecE.normalize();
  float confidenceL = 0.0f;
  if (!analyzerE.empty()) {
    const auto& analyzerL = static_cast<const ebs_ObjectSet&>(analyzerE.object(ebs_ObjectSet::staticClassId()));
    // With 10 rows, frame 10 (counted from 0) lands in row 0 again and replaces the oldest
    // projection.
    const int32 rowL = frameCountE % bufSizeE;
    liveCheckMap(analyzerL, 0).map(featureVecE, buffer1E[rowL]);
    liveCheckMap(analyzerL, 1).map(featureVecE, buffer2E[rowL]);
    // The count is raised only at the end of the run, so with 10 rows a count of 9 means the tenth
    // projection has just been stored.
    if (frameCountE >= bufSizeE - 1) {
      const double differenceL = static_cast<double>(vfr_rowSpread(buffer1E, bufSizeE)) - vfr_rowSpread(buffer2E, bufSizeE);
      // Equal spreads give exactly 0.5, a larger spread in the first buffer more. With a factor of
      // 500, a difference of 0.01 gives 1 / (1 + e^-5), about 0.993.
      confidenceL = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(fermiFactorE) * differenceL)));
    }
  }
  dcrE.confidence(confidenceL);
  // The count otherwise grows by one per frame without end; past two full
  // buffers it steps back by one buffer, so that the row and the full state
  // stay and the int32 count cannot overflow.
  ++frameCountE;
  // With 10 rows a count of 20 becomes 10: both select row 0 and both count as full. The
  // comparison is in int64 because twice the size may not fit an int32.
  if (static_cast<int64>(frameCountE) >= 2 * static_cast<int64>(bufSizeE)) frameCountE -= bufSizeE;
}

esm_OutStream& vfr_LiveCheckModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), liveCheckVersion, true);
  liveCheckWrite(outA, "ref graph =", 20, refGraphE);
  liveCheckWrite(outA, "scale factor =", 20, scaleFactorE);
  liveCheckWrite(outA, "work width =", 20, workWidthE);
  liveCheckWrite(outA, "hist equalization =", 20, histEqualizationE);
  liveCheckWrite(outA, "gabor param =", 20, gaborParamE);
  liveCheckWrite(outA, "analyzer ref =", 0, analyzerE);
  liveCheckWrite(outA, "buf size =", 0, bufSizeE);
  liveCheckWrite(outA, "fermi factor =", 0, fermiFactorE);
  return outA;
}

// Everything is read into a copy, so a failure on the way leaves this module as it was.
esm_InStream& vfr_LiveCheckModule::read(esm_InStream& inA) {
  vfr_LiveCheckModule readL(*this);
  // The qualified name reads just the base part; a virtual call would enter this method again.
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), liveCheckVersion, true);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "scale factor =", readL.scaleFactorE);
  evc_readField(inA, "work width =", readL.workWidthE);
  evc_readField(inA, "hist equalization =", readL.histEqualizationE);
  evc_readField(inA, "gabor param =", readL.gaborParamE);
  evc_readField(inA, "analyzer ref =", readL.analyzerE);
  evc_readField(inA, "buf size =", readL.bufSizeE);
  // A version 100 stream has no such field, so the factor copied from this module stays, 500 if it
  // was never changed.
  if (versionL > 100) evc_readField(inA, "fermi factor =", readL.fermiFactorE);
  liveCheckRequireBuffer(readL.bufSizeE, "esm_InStream& vfr_LiveCheckModule::read( esm_InStream& inA )");
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
