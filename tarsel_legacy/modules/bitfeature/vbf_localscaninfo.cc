/*
 * Keeps the candidate list of a search that tests scan positions against one level of features
 * after another. After reset(), add() collects the first level, update() re-tests candidates by
 * their slot, and finishLevel() closes a level by dropping the failures and placing the best
 * position through the scanner. score() condenses the outcome into one number. The index and
 * activity arrays run parallel, and a private list of removal marks follows their length.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_localscaninfo.h"

#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

namespace {
constexpr int32 vbfLocalScanInfoVersion = 100;
}  // namespace

const ebs_ClassId& vbf_LocalScanInfo::staticClassId() { return vbf_classIdArr[0x26]; }

ebs_Object& vbf_LocalScanInfo::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vbf_LocalScanInfo>(
      objectA, "ebs_Object& vbf_LocalScanInfo::operator=( const ebs_Object& objectA ) : "));
}

vbf_LocalScanInfo& vbf_LocalScanInfo::operator=(const vbf_LocalScanInfo& infoA) {
  if (&infoA == this) return *this;
  idxArrE = infoA.idxArrE;
  actArrE = infoA.actArrE;
  bestIdxE = infoA.bestIdxE;
  bestActE = infoA.bestActE;
  bestLvlE = infoA.bestLvlE;
  levelsE = infoA.levelsE;
  bestPosE = infoA.bestPosE;
  weightedBestPositionE = infoA.weightedBestPositionE;
  // Removal marks are not taken over: the target starts with none of its candidates marked.
  removedE.assign(static_cast<size_t>(idxArrE.size()), false);
  return *this;
}

void vbf_LocalScanInfo::reset() {
  idxArrE.size(0);
  actArrE.size(0);
  removedE.clear();
  bestIdxE = 0;
  // The lowest finite float lets the first added activity above it become the best, even a
  // negative one.
  bestActE = -std::numeric_limits<float>::max();
  bestLvlE = 0;
  levelsE = 1;
}

void vbf_LocalScanInfo::add(int32 indexA, float actA) {
  if (actA > 0.0f) {
    idxArrE.append(indexA);
    actArrE.append(actA);
    removedE.push_back(false);
  }
  // Tracked for non-positive activities too, so that score() can rate a search in which no
  // position passed.
  if (actA > bestActE) {
    bestIdxE = indexA;
    bestActE = actA;
    bestLvlE = 0;
  }
}

void vbf_LocalScanInfo::update(int32 levelA, int32 iA, float actA) {
  // A candidate that is not in the arrays would be read past their end.
  if (iA < 0 || iA >= idxArrE.size()) return;
  // A higher level takes over even with a lower activity: after 0.9 at level 0, a re-test of 0.2
  // at level 1 becomes the best. actArrE keeps its first-level value.
  if (bestLvlE < levelA || actA > bestActE) {
    bestActE = actA;
    bestIdxE = idxArrE[iA];
    bestLvlE = levelA;
  }
  if (actA <= 0.0f) {
    // Only marked here, because removing at once would shift the slots that later calls of the
    // same level pass as iA.
    removedE.resize(static_cast<size_t>(idxArrE.size()), false);
    removedE[static_cast<size_t>(iA)] = true;
  }
}

void vbf_LocalScanInfo::finishLevel(int32 levelA, const vbf_LocalScanner& scannerA) {
  // Level 0 needs no compaction, since add() stores positive activities only. The write slot keptL
  // never passes i, so moving entries down within the same arrays overwrites no unread one.
  if (levelA > 0) {
    removedE.resize(static_cast<size_t>(idxArrE.size()), false);
    int32 keptL = 0;
    for (int32 i = 0; i < idxArrE.size(); ++i) {
      if (removedE[static_cast<size_t>(i)]) continue;
      idxArrE[keptL] = idxArrE[i];
      actArrE[keptL] = actArrE[i];
      ++keptL;
    }
    idxArrE.size(keptL, true);
    actArrE.size(keptL, true);
    removedE.assign(static_cast<size_t>(keptL), false);
  }
  levelsE = levelA + 1;
  // Replaces bestActE by the combined activity of the survivors. Without survivors the position of
  // the last best candidate is used instead.
  if (weightedBestPositionE && idxArrE.size() > 0) {
    bestActE = scannerA.weightedPosition(idxArrE, actArrE, bestPosE);
    return;
  }
  // position() gives the patch corner, so half the patch in input pixels is added: width 24 at
  // scale exp 1 gives 24 * 2 / 2 = 24.
  const float unitL = static_cast<float>(1 << scannerA.scaleExpE);
  bestPosE = scannerA.position(bestIdxE) + ets_Float2DVec(static_cast<float>(scannerA.patchWidthE) * unitL / 2.0f,
                                                           static_cast<float>(scannerA.patchHeightE) * unitL / 2.0f);
}

float vbf_LocalScanInfo::score() const {
  // Otherwise an activity of -0.2 at level 2 with 4 levels gives (-0.2 + 2 + 1) / 4 - 1 = -0.3; a
  // candidate that got further scores nearer to 0.
  if (bestActE > 0.0f) return bestActE;
  // Before any level (levels 0) the count is taken as 1, not divided by.
  return (bestActE + static_cast<float>(bestLvlE) + 1.0f) / static_cast<float>(levelsE > 0 ? levelsE : 1) - 1.0f;
}

esm_OutStream& vbf_LocalScanInfo::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vbfLocalScanInfoVersion, true);
  erf_writeField(outA, "idx arr =  ", idxArrE);
  erf_writeField(outA, "act arr =  ", actArrE);
  erf_writeField(outA, "best idx = ", bestIdxE);
  erf_writeField(outA, "best act = ", bestActE);
  erf_writeField(outA, "best lvl = ", bestLvlE);
  erf_writeField(outA, "levels =   ", levelsE);
  erf_writeField(outA, "best pos = ", bestPosE);
  erf_writeField(outA, "weighted best position = ", weightedBestPositionE);
  return outA;
}

esm_InStream& vbf_LocalScanInfo::read(esm_InStream& inA) {
  // Filled apart and assigned last, so that an exception on the way leaves this object unchanged.
  vbf_LocalScanInfo readL;
  erf_readHeader(inA, readL, vbfLocalScanInfoVersion, true);
  erf_readField(inA, "idx arr =", readL.idxArrE);
  erf_readField(inA, "act arr =", readL.actArrE);
  erf_readField(inA, "best idx =", readL.bestIdxE);
  erf_readField(inA, "best act =", readL.bestActE);
  erf_readField(inA, "best lvl =", readL.bestLvlE);
  erf_readField(inA, "levels =", readL.levelsE);
  erf_readField(inA, "best pos =", readL.bestPosE);
  erf_readField(inA, "weighted best position =", readL.weightedBestPositionE);
  // The two arrays are read unchecked otherwise; an activity array of
  // another length than the index array's would be read past its end when
  // a level is finished.
  if (readL.idxArrE.size() != readL.actArrE.size()) {
    vbf_inconsistent("esm_InStream& vbf_LocalScanInfo::read( esm_InStream& inA )", "idx arr");
  }
  operator=(readL);
  return inA;
}
