/*
 * Searches an image over a range of scales for windows that its channels accept and merges the
 * hits into detections. process calls init, which applies the channel instructions to the named
 * features and fills preArrE and mainArrE, then runs scanLevel on each scale. There prescan
 * filters windows, evaluateChannels collects hits in hitArrE and the best candidate in bestE, and
 * mergerE makes the result. The setters only clear initializedE, so their changes take effect in
 * the next init. The work state is mutable, so calls of process on one detector must not overlap.
 */
#include "tarsel_legacy/modules/facefinder/vlf_channeldetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vlf_configure.h"

namespace {

// write stores this version; read uses 101, 102 and 103 to tell which fields a stream holds.
constexpr int32 vlfChannelVersion = 103;
constexpr const char* vlfChannelReadSignature =
    "esm_InStream& vlf_ChannelDetector::read( esm_InStream& inA )";
constexpr const char* vlfChannelInitSignature = "void vlf_ChannelDetector::init() const";
constexpr const char* vlfChannelProcessSignature =
    "int32 vlf_ChannelDetector::process( const eim_ByteImage& imageA, const ets_IntRect& "
    "regionA, vde_DetInfoArr& infoArrA ) const";

// Removes blanks and tabs so that instructions compare equal however they are spaced: "reference
// ;" becomes "reference;". A null string gives an empty one.
std::string vlfChannelNoBlanks(const ebs_String& textA) {
  std::string outL;
  for (const char* pL = textA.cStr(); pL != nullptr && *pL != 0; ++pL) {
    if (*pL != ' ' && *pL != '\t') outL.push_back(*pL);
  }
  return outL;
}

// Feature entries: a list of a name and features; channel entries: a
// string list whose first string is a name.
void vlfChannelCheckTables(const ebs_ObjectList& featuresA, const ebs_ObjectList& channelsA,
                           const char* signatureA) {
  // init and read rely on this check: init casts the entries with static_cast and takes element 0
  // as the name without testing again.
  for (int32 i = 0; i < featuresA.size(); ++i) {
    const ebs_Object* entryL = featuresA[i];
    if (entryL == nullptr || !entryL->classId().isDerivedFrom(ebs_ObjectList::staticClassId())) {
      throw ert_Error("%s:\nfeature entry %i is no ebs_ObjectList", signatureA, i);
    }
    const auto& listL = static_cast<const ebs_ObjectList&>(*entryL);
    const ebs_Object* nameL = listL.size() > 0 ? listL[0] : nullptr;
    if (nameL == nullptr || !nameL->classId().isDerivedFrom(ebs_StringObj::staticClassId())) {
      throw ert_Error("%s:\nfeature entry %i has no name", signatureA, i);
    }
    // Element 0 is the name, so features start at 1. An entry with a name and no features passes
    // and simply yields no channels.
    for (int32 k = 1; k < listL.size(); ++k) {
      const ebs_Object* fL = listL[k];
      if (fL == nullptr || !fL->classId().isDerivedFrom(vlf_Feature::staticClassId())) {
        throw ert_Error("%s:\ninvalid feature (%s)", signatureA,
                        fL == nullptr ? "none" : fL->classId().nameE);
      }
    }
  }
  for (int32 i = 0; i < channelsA.size(); ++i) {
    const ebs_Object* entryL = channelsA[i];
    // The order of the tests matters: the cast to ebs_StringListObj is only reached once the entry
    // is known to be there and of that class.
    if (entryL == nullptr || !entryL->classId().isDerivedFrom(ebs_StringListObj::staticClassId()) ||
        static_cast<const ebs_StringListObj&>(*entryL).valueE.size() < 1) {
      throw ert_Error("%s:\nchannel entry %i is no named ebs_StringListObj", signatureA, i);
    }
  }
}

void vlfChannelCheckScales(float minScaleA, const char* signatureA) {
  // Written as a negated comparison so that NaN is refused along with zero and negative scales.
  if (!(minScaleA > 0.0f)) throw ert_Error("%s:\nscales must be positive", signatureA);
}

void vlfChannelCheckEnd(esm_InStream& inA) {
  // Called on each turn of the table loops; without it a table that lacks its end mark would keep
  // the loop looking for one.
  if (inA.eof()) throw ert_Error("%s:\nunexpected end of table", vlfChannelReadSignature);
}

}  // namespace

const ebs_ClassId& vlf_ChannelDetector::staticClassId() { return vlf_classIdArr[0x0D]; }

ebs_Object& vlf_ChannelDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_ChannelDetector>(
      objectA, "ebs_Object& vlf_ChannelDetector::operator=( const ebs_Object& objectA ) : "));
}

bool vlf_ChannelDetector::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(vde_Detector::staticClassId());
}

vlf_ChannelDetector& vlf_ChannelDetector::operator=(const vlf_ChannelDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchSizeE = detectorA.patchSizeE;
  minDefaultScaleE = detectorA.minDefaultScaleE;
  maxDefaultScaleE = detectorA.maxDefaultScaleE;
  defaultHitLimitE = detectorA.defaultHitLimitE;
  defaultClippedStagesE = detectorA.defaultClippedStagesE;
  minVarianceE = detectorA.minVarianceE;
  scaleStepE = detectorA.scaleStepE;
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  borderSofteningE = detectorA.borderSofteningE;
  useBorderInEffMaxScaleE = detectorA.useBorderInEffMaxScaleE;
  sectionHeightE = detectorA.sectionHeightE;
  overlapThrE = detectorA.overlapThrE;
  outlierRollDevE = detectorA.outlierRollDevE;
  outlierLogScaleDevE = detectorA.outlierLogScaleDevE;
  outlierCenterDevE = detectorA.outlierCenterDevE;
  rollRefinementE = detectorA.rollRefinementE;
  refGraphE = detectorA.refGraphE;
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  featureListE = detectorA.featureListE;
  channelListE = detectorA.channelListE;
  panMapE = detectorA.panMapE;
  tiltMapE = detectorA.tiltMapE;
  // These four hold what setRange and setSensitivity have set; a negative value means that init
  // takes the default instead.
  effMinScaleE = detectorA.effMinScaleE;
  effMaxScaleE = detectorA.effMaxScaleE;
  hitLimitE = detectorA.hitLimitE;
  clippedStagesE = detectorA.clippedStagesE;
  // The channel pointers of this object were built from its former features, so they must be
  // rebuilt before the next scan. The roll range and the observer are not assigned and keep this
  // object's values.
  initializedE = false;
  return *this;
}

esm_OutStream& vlf_ChannelDetector::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfChannelVersion);
  const bool textL = outA.ascii();
  evc_writeField(outA, "patch size =             ", patchSizeE);
  evc_writeField(outA, "min default scale =      ", minDefaultScaleE);
  evc_writeField(outA, "max default scale =      ", maxDefaultScaleE);
  evc_writeField(outA, "default hit limit =      ", defaultHitLimitE);
  // The place of this field depends on the form: here in text, but after the two lists in binary.
  // read makes the same distinction.
  if (textL) evc_writeField(outA, "default clipped stages = ", defaultClippedStagesE);
  evc_writeField(outA, "min variance =           ", minVarianceE);
  evc_writeField(outA, "scale step =             ", scaleStepE);
  evc_writeField(outA, "border width =           ", borderWidthE);
  evc_writeField(outA, "border height =          ", borderHeightE);
  evc_writeField(outA, "border softening =       ", borderSofteningE);
  evc_writeField(outA, "use border in eff max scale = ", useBorderInEffMaxScaleE);
  evc_writeField(outA, "section height =         ", sectionHeightE);
  evc_writeField(outA, "overlap thr =            ", overlapThrE);
  evc_writeField(outA, "outlier roll dev =       ", outlierRollDevE);
  evc_writeField(outA, "outlier log scale dev =  ", outlierLogScaleDevE);
  evc_writeField(outA, "outlier center dev =     ", outlierCenterDevE);
  evc_writeField(outA, "roll refinement =        ", rollRefinementE);
  evc_writeField(outA, "ref graph =              ", refGraphE);
  evc_writeField(outA, "ref id 1 =               ", refId1E);
  evc_writeField(outA, "ref id 2 =               ", refId2E);
  evc_writeField(outA, "feature list =           ", featureListE);
  evc_writeField(outA, "channel instructions =   ", channelListE);
  if (!textL) evc_writeField(outA, "", defaultClippedStagesE);
  evc_writeField(outA, "pan map =  ", panMapE);
  evc_writeField(outA, "tilt map = ", tiltMapE);
  return outA;
}

esm_InStream& vlf_ChannelDetector::read(esm_InStream& inA) {
  const int32 versionL = evc_readHeader(inA, *this, vlfChannelVersion);
  const bool textL = inA.ascii();
  // Starting from a copy means that a field an older stream lacks keeps this detector's present
  // value, and that a failure further down leaves the detector itself alone.
  vlf_ChannelDetector readL(*this);
  evc_readField(inA, "patch size =", readL.patchSizeE);
  evc_readField(inA, "min default scale =", readL.minDefaultScaleE);
  evc_readField(inA, "max default scale =", readL.maxDefaultScaleE);
  evc_readField(inA, "default hit limit =", readL.defaultHitLimitE);
  if (textL) evc_readField(inA, "default clipped stages =", readL.defaultClippedStagesE);
  evc_readField(inA, "min variance =", readL.minVarianceE);
  evc_readField(inA, "scale step =", readL.scaleStepE);
  evc_readField(inA, "border width =", readL.borderWidthE);
  evc_readField(inA, "border height =", readL.borderHeightE);
  // A version 100 stream goes from the border height straight to the overlap threshold, so reading
  // these fields regardless would consume the wrong data.
  if (versionL >= 101) {
    evc_readField(inA, "border softening =", readL.borderSofteningE);
    evc_readField(inA, "use border in eff max scale =", readL.useBorderInEffMaxScaleE);
  }
  if (versionL >= 103) evc_readField(inA, "section height =", readL.sectionHeightE);
  evc_readField(inA, "overlap thr =", readL.overlapThrE);
  evc_readField(inA, "outlier roll dev =", readL.outlierRollDevE);
  evc_readField(inA, "outlier log scale dev =", readL.outlierLogScaleDevE);
  evc_readField(inA, "outlier center dev =", readL.outlierCenterDevE);
  if (versionL >= 102) evc_readField(inA, "roll refinement =", readL.rollRefinementE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  vlf_checkStoredRef(readL.refGraphE, egp_SpatialGraph::staticClassId(), "ref graph",
                     vlfChannelReadSignature);
  evc_readField(inA, "ref id 1 =", readL.refId1E);
  evc_readField(inA, "ref id 2 =", readL.refId2E);
  if (textL) {
    // Text may hold tables in place of the plain lists. Binary has the two lists and then the
    // clipped stages, just as write puts them out.
    readL.readTables(inA);
  } else {
    readL.featureListE.read(inA);
    readL.channelListE.read(inA);
    inA.read(readL.defaultClippedStagesE);
  }
  // Checked for both forms, since plain lists are read without a look at what their entries are.
  vlfChannelCheckTables(readL.featureListE, readL.channelListE, vlfChannelReadSignature);
  // In text the map may be absent, and the one copied from this detector then stays. Binary has no
  // label to look for, so the map is always read.
  if (!textL || inA.lookAhead("pan map =")) evc_readField(inA, "pan map =", readL.panMapE);
  vlf_checkStoredRef(readL.panMapE, vlf_AngleMap::staticClassId(), "pan map",
                     vlfChannelReadSignature);
  if (!textL || inA.lookAhead("tilt map =")) evc_readField(inA, "tilt map =", readL.tiltMapE);
  vlf_checkStoredRef(readL.tiltMapE, vlf_AngleMap::staticClassId(), "tilt map",
                     vlfChannelReadSignature);
  // Older streams hold twice the value used now: 0.4 from version 101 becomes 0.2. write then
  // stores 0.2 under the current version, so it is not halved again.
  if (versionL < 102) readL.outlierCenterDevE *= 0.5f;
  vlf_checkScanLayout(readL.layout(), vlfChannelReadSignature);
  vlfChannelCheckScales(readL.minDefaultScaleE, vlfChannelReadSignature);
  // The last step, after all checks; it also clears initializedE, so the next process builds
  // channels from the new lists.
  operator=(readL);
  return inA;
}

// Fills the two lists of this object directly, which is why read calls it on its working copy.
// Each list can come as a table or in the plain form, independently of the other.
void vlf_ChannelDetector::readTables(esm_InStream& inA) {
  if (inA.match("feature table:")) {
    featureListE.free();
    while (!inA.match("end_of_table")) {
      vlfChannelCheckEnd(inA);
      ebs_String nameL;
      nameL.read(inA);
      inA.check("=");
      inA.check("(");
      ebs_ObjectList entryL;
      // The name goes in as element 0, the place where init looks for it.
      entryL.append(ebs_StringObj(nameL));
      while (!inA.match(")")) {
        vlfChannelCheckEnd(inA);
        // The comma is optional, and the test after it allows one before the closing bracket, so
        // "( a, b, )" reads like "( a b )".
        inA.match(",");
        if (inA.match(")")) break;
        ebs_ObjectRef refL;
        refL.read(inA);
        const ebs_Object* objectL = refL.ptrE.get();
        if (objectL == nullptr || !objectL->classId().isDerivedFrom(vlf_Feature::staticClassId())) {
          throw ert_Error("%s:\ninvalid feature (%s)", vlfChannelReadSignature,
                          objectL == nullptr ? "none" : objectL->classId().nameE);
        }
        // The command changes the feature just read before it is stored, so each channel built
        // from this entry starts from the changed feature.
        if (inA.match("change:")) {
          ebs_String commandL;
          commandL.read(inA);
          vlf_configure(static_cast<vlf_Feature&>(*refL.ptrE), commandL);
        }
        entryL.append() = refL;
      }
      featureListE.append(entryL);
    }
  } else {
    evc_readField(inA, "feature list =", featureListE);
  }
  if (inA.match("channel table:")) {
    channelListE.free();
    while (!inA.match("end_of_table")) {
      vlfChannelCheckEnd(inA);
      ebs_StringListObj entryL;
      ebs_String nameL;
      nameL.read(inA);
      // The name comes first and the instructions follow, so init starts counting instructions at
      // 1.
      entryL.valueE.append(nameL);
      inA.check(":");
      inA.check("(");
      while (!inA.match(")")) {
        vlfChannelCheckEnd(inA);
        inA.match(",");
        if (inA.match(")")) break;
        ebs_String instructionL;
        instructionL.read(inA);
        entryL.valueE.append(instructionL);
      }
      channelListE.append(entryL);
    }
  } else {
    evc_readField(inA, "channel instructions =", channelListE);
  }
}

vlf_ScanLayout vlf_ChannelDetector::layout() const { return vlf_scanLayoutOf(*this); }

const egp_SpatialGraph& vlf_ChannelDetector::templateGraph() const {
  return vlf_templateGraphOf(refGraphE);
}

void vlf_ChannelDetector::setRange(float minDistA, float maxDistA) {
  const float dL = vde_nodeDistance(templateGraph(), refId1E, refId2E);
  // A distance of 0 would make every scale infinite.
  if (!(dL > 0.0f)) {
    throw ert_Error("%s:\nCould not determine reference distance in reference graph",
                    "void vlf_ChannelDetector::setRange( float minDistA, float maxDistA )");
  }
  // Turns distances between the two reference nodes into scales: with 40 in the template graph, 20
  // to 80 gives 0.5 to 2. The lower scale is held at 0.2 or more, so a minimum distance of 4 gives
  // 0.2 and not 0.1.
  const float aL = minDistA / dL;
  const float bL = maxDistA / dL;
  const float minL = std::max(0.2f, std::min(aL, bL));
  // Comparing first saves a rebuild of the channels when the same range is set again.
  if (minL != effMinScaleE || bL != effMaxScaleE) {
    effMinScaleE = minL;
    effMaxScaleE = bL;
    initializedE = false;
  }
}

bool vlf_ChannelDetector::setRollRange(float startA, float widthA) {
  // The roll range decides which channels init keeps, so a new one needs a rebuild.
  if (startA != rollStartE || widthA != rollWidthE) {
    rollStartE = startA;
    rollWidthE = widthA;
    initializedE = false;
  }
  return true;
}

bool vlf_ChannelDetector::setSensitivity(float sensitivityA) {
  // Beyond ±2^20 stages no model differs; the clamp keeps the sums defined.
  const int32 kL =
      static_cast<int32>(std::clamp(std::nearbyint(sensitivityA), -1048576.0f, 1048576.0f));
  // Negative values ask for more hits and positive ones clip stages, never both: -3 gives a hit
  // limit of 4 and no clipping, 2 gives a limit of 1 and 2 clipped stages, 0 gives 1 and 0. Both
  // results are at least 0, so the defaults no longer apply afterwards.
  const int32 hitL = 1 + std::max(0, -kL);
  const int32 clipL = std::max(0, kL);
  if (hitL != hitLimitE || clipL != clippedStagesE) {
    hitLimitE = hitL;
    clippedStagesE = clipL;
    initializedE = false;
  }
  return true;
}

void vlf_ChannelDetector::init() const {
  if (initializedE) return;
  // Only a complete build counts: a failed one is tried (and reported)
  // again by the next pass instead of leaving channel lists that do not
  // match.
  preArrE.clear();
  mainArrE.clear();
  // A negative value marks a setting that was never made. The used values are kept apart, so the
  // defaults and the settings stay as they were.
  usedMinScaleE = effMinScaleE < 0.0f ? minDefaultScaleE : effMinScaleE;
  usedMaxScaleE = effMaxScaleE < 0.0f ? maxDefaultScaleE : effMaxScaleE;
  usedHitLimitE = hitLimitE < 0 ? defaultHitLimitE : hitLimitE;
  usedClippedStagesE = clippedStagesE < 0 ? defaultClippedStagesE : clippedStagesE;
  vlf_checkScanLayout(layout(), vlfChannelInitSignature);
  vlfChannelCheckScales(usedMinScaleE, vlfChannelInitSignature);
  vlfChannelCheckTables(featureListE, channelListE, vlfChannelInitSignature);
  // preArrE and mainArrE may point into this list, so they are emptied above before its features
  // are released.
  ownedE.free();
  for (int32 c = 0; c < channelListE.size(); ++c) {
    const ebs_StringList& instrL = static_cast<const ebs_StringListObj&>(*channelListE[c]).valueE;
    const ebs_String& nameL = instrL.at(0);
    const ebs_ObjectList* entryL = nullptr;
    // The search stops at the first entry with the wanted name; a later one with the same name is
    // not used.
    for (int32 i = 0; i < featureListE.size() && entryL == nullptr; ++i) {
      const auto& candL = static_cast<const ebs_ObjectList&>(*featureListE[i]);
      if (static_cast<const ebs_StringObj&>(*candL[0]).valueE == nameL) entryL = &candL;
    }
    if (entryL == nullptr) {
      throw ert_Error("%s:\ncould not find feature of name '%s'", vlfChannelInitSignature,
                      nameL.cStr() == nullptr ? "" : nameL.cStr());
    }
    // The last feature of an entry is the main one and those before it are for the prescan: with a
    // name and two features, k = 1 goes to preArrE and k = 2 to mainArrE. A single feature is a
    // main one without prescan.
    for (int32 k = 1; k < entryL->size(); ++k) {
      auto& fL = static_cast<vlf_Feature&>(*entryL->ref(k).ptrE);
      // A "reference;" channel is the stored feature itself, which an earlier init may have
      // clipped. Without the reset, 10 stages clipped by 2 would go to 8 and then to 6 at the next
      // rebuild.
      fL.resetActiveStages();
      for (int32 n = 1; n < instrL.size(); ++n) {
        const std::string commandL = vlfChannelNoBlanks(instrL.at(n));
        vlf_Feature* channelL = &fL;
        // Any other instruction works on a copy kept in ownedE, so the stored feature stays
        // unchanged for the instructions that follow.
        if (commandL != "reference;") {
          channelL = &static_cast<vlf_Feature&>(ownedE.append(fL));
          vlf_configure(*channelL, ebs_String(commandL.c_str()));
        }
        // The small negative limit lets a channel through whose roll range just touches the wanted
        // one, even if rounding puts the overlap slightly below 0.
        if (channelL->specs().rollOverlap(rollStartE, rollWidthE) > -0.01f) {
          (k + 1 == entryL->size() ? mainArrE : preArrE).push_back(channelL);
        }
      }
    }
  }
  // The two arrays are paired by index, as the prescan result i decides about main channel i. The
  // counts can differ when an entry has two prescan features, or when only one of a pair overlaps
  // the roll range.
  if (!preArrE.empty() && preArrE.size() != mainArrE.size()) {
    throw ert_Error("%s:\nnumbers of prescan features and main features differ",
                    vlfChannelInitSignature);
  }
  // One window is handed to all channels, so each must have been made for the detector's own patch
  // size.
  for (vlf_Feature* fL : preArrE) {
    if (fL->patchWidth() != patchWidth() || fL->patchHeight() != patchHeight()) {
      throw ert_Error("%s:\npatch size mismatch", vlfChannelInitSignature);
    }
  }
  for (vlf_Feature* fL : mainArrE) {
    if (fL->patchWidth() != patchWidth() || fL->patchHeight() != patchHeight()) {
      throw ert_Error("%s:\npatch size mismatch", vlfChannelInitSignature);
    }
    // Only main features are clipped; the prescan runs with all its active stages.
    if (usedClippedStagesE > 0) fL->activeStages(fL->activeStages() - usedClippedStagesE);
  }
  preResultE.size(static_cast<int32>(mainArrE.size()));
  // -1 stands for a rejected channel, which evaluateChannels skips; prescan or scanLevel must set
  // the results before that.
  for (int32 i = 0; i < preResultE.sizeE; ++i) preResultE[i] = -1;
  initializedE = true;
}

int32 vlf_ChannelDetector::prescan(const vlf_Patch& patchA) const {
  const float vL = scanE.variance(patchA);
  // The second test matters when the minimum is negative: a flat window would otherwise divide by
  // zero below. On this return preResultE keeps older results, so the caller has to skip the
  // window.
  if (!(vL > minVarianceE) || !(vL > 0.0f)) return -1;
  const float nL = 1.0f / std::sqrt(vL);
  int32 bestL = -1;
  for (size_t i = 0; i < preArrE.size(); ++i) {
    const int32 rL = preArrE[i]->test(patchA, nL);
    // Each result is kept and not just the best, because evaluateChannels later needs to know
    // which channels passed.
    preResultE[static_cast<int32>(i)] = rL;
    bestL = std::max(bestL, rL);
  }
  return bestL;
}

int32 vlf_ChannelDetector::evaluateChannels(const vlf_Patch& patchA) const {
  const float sL = scanE.scale();
  int32 bestL = -1;
  for (size_t i = 0; i < mainArrE.size(); ++i) {
    if (preResultE[static_cast<int32>(i)] == -1) continue;
    const vlf_Feature& fL = *mainArrE[i];
    opinionE.reset();
    const int32 cL = fL.evaluate(patchA, opinionE);
    // A rejected window counts one stage more than stageE: a rejection with stageE at 3 adds 4.
    stageCountE += static_cast<int64>(opinionE.stageE) + (cL == -1 ? 1 : 0);
    // The best candidate is followed even among rejected windows, so the merger has one to work
    // with when there are no hits.
    const bool betterL = opinionE.confidenceE > bestE.actE;
    if (cL == -1 && !betterL) continue;
    const vlf_Specs& specsL = fL.specs();
    // Leads from the bordered, scaled level back to the image: x = 30 with a border of 10 and a
    // scale of 2 gives 40. The channel index goes along so that process can find the feature again
    // for the merger.
    const vde_DetInfo infoL(ets_Float3DVec(static_cast<float>(patchA.xE - borderWidthE) * sL,
                                           static_cast<float>(patchA.yE - borderHeightE) * sL, sL),
                            opinionE.confidenceE, specsL.tiltE, specsL.panE, specsL.rollE,
                            static_cast<int32>(i), opinionE.hitE);
    if (cL != -1) hitArrE.append(infoL);
    if (betterL) bestE = infoL;
    bestL = std::max(bestL, cL);
  }
  return bestL;
}

void vlf_ChannelDetector::scanLevel(int32 stepA) const {
  // Each grid position stands for its neighbours up to mL away: a step of 3 gives mL = 1 and
  // positions 1, 4, 7, which cover 0 to 8 without gaps.
  const int32 mL = stepA / 2;
  // Leaves room for the shifted windows too: with a width of 100, a patch of 24 and mL = 1 the
  // last x is 75, and its right neighbour at 76 ends exactly at 100.
  const int32 xMaxL = scanE.workWidth() - mL - patchWidth();
  const int32 yMaxL = scanE.workHeight() - mL - patchHeight();
  const bool prescanL = !preArrE.empty();
  // With no prescan to set them, the results are still -1 from init or an earlier pass; 0 lets
  // each main channel run.
  if (!prescanL) {
    for (int32 i = 0; i < preResultE.sizeE; ++i) preResultE[i] = 0;
  }
  for (int32 y = mL; y <= yMaxL; y += stepA) {
    // The section has to hold all rows that the neighbourhood will touch, from y - mL on, before a
    // window is placed in it: 26 rows for a patch of 24 and mL = 1.
    scanE.updateSection(y - mL, patchHeight() + 2 * mL);
    for (int32 x = mL; x <= xMaxL; x += stepA) {
      scanE.place(patchE, x, y);
      ++windowCountE;
      if (!prescanL) {
        // Without a prescan only the grid position itself is judged, not its neighbours.
        evaluateChannels(patchE);
        continue;
      }
      if (prescan(patchE) == -1) continue;
      // The prescan result of the centre holds for the whole neighbourhood: a channel it rejected
      // is skipped at each shifted position. patchE is moved here and placed anew for the next x.
      for (int32 yy = y - mL; yy <= y + mL; ++yy) {
        for (int32 xx = x - mL; xx <= x + mL; ++xx) {
          scanE.place(patchE, xx, yy);
          evaluateChannels(patchE);
        }
      }
    }
  }
}

int32 vlf_ChannelDetector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                                   vde_DetInfoArr& infoArrA) const {
  // Must come first, as it brings the channels and the used scales in line with the latest
  // settings.
  init();
  const ets_IntRect regionL = vlf_scanRegion(imageA, regionA);
  hitArrE.size(0);
  bestE = vde_DetInfo();
  // The lowest finite float, so the first channel with a higher confidence replaces this empty
  // candidate.
  bestE.actE = -FLT_MAX;
  windowCountE = 0;
  stageCountE = 0;
  // Happens when no channel overlaps the roll range; the step below reads element 0 and needs at
  // least one.
  if (mainArrE.empty()) throw ert_Error("%s:\nno active channels", vlfChannelProcessSignature);
  // The grid follows the shift that the first feature tolerates, taken from the prescan if there
  // is one. The lower limit of 1 keeps the scan loops moving.
  const int32 stepL = std::max(1, (preArrE.empty() ? mainArrE : preArrE)[0]->transRange());
  // An empty image skips the scan, but the merger still runs with no hits and sets the result.
  if (!imageA.rect().isEmpty()) {
    scanE.start(imageA, regionL, usedMinScaleE, usedMaxScaleE, layout());
    do {
      // The observer sees each level before it is scanned, including levels too small to hold a
      // window.
      if (observerE != nullptr) observerE(scanE, observerContextE);
      if (scanE.positions() > 0) scanLevel(stepL);
    } while (scanE.next());
  }
  const vlf_HitMerger::Settings settingsL = vlf_mergeSettingsOf(
      *this, usedHitLimitE, "vdt_DetInfo vlf_ChannelDetector::weightedAverage( .... ) const");
  mergerE.finish(
      imageA, regionL, hitArrE, bestE, settingsL,
      [this](int32 gdxA) -> const vlf_Feature& { return *mainArrE[static_cast<size_t>(gdxA)]; },
      infoArrA);
  return infoArrA.sizeE;
}

vde_DetInfo vlf_ChannelDetector::weightedAverage(const vde_DetInfoArr& arrA,
                                                 const ebs_IntArr& orderA, int32 offsetA,
                                                 int32 sizeA) const {
  // Uses the same patch size and outlier limits as this detector's settings, but works only on its
  // arguments and not on hitArrE.
  return vlf_mergeHits(arrA, orderA, offsetA, sizeA, patchWidth(), patchHeight(), outlierRollDevE,
                       outlierLogScaleDevE, outlierCenterDevE,
                       "vdt_DetInfo vlf_ChannelDetector::weightedAverage( .... ) const");
}

bool vlf_ChannelDetector::createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const {
  // The template graph is placed according to the detection and written to graphA. The result is
  // true whenever the method returns, so a failure can only show as an exception.
  vlf_placeTemplateGraph(templateGraph(), infoA, patchWidth(), patchHeight(), graphA);
  return true;
}
