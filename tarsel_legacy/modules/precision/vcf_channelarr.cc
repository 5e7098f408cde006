/*
 * Turns stored features into channels for a roll range and runs patches through them. init must
 * come first, as it builds the channel list and sizes the index array. In a staged scan, evaluate
 * on the pre array records which channels passed, activate on the main array picks the channels
 * matching them, and evaluateActive hands their opinions to the detector; evaluateAll needs no
 * active list. The working state is mutable, so even const calls change it and scans of one array
 * must not overlap.
 */
#include "tarsel_legacy/modules/precision/vcf_channelarr.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"
#include "tarsel_legacy/modules/facefinder/vlf_rollchannels.h"
#include "tarsel_legacy/modules/precision/vcf_precisiondetector.h"

namespace {

constexpr const char* vcfChannelArrReadSignature =
    "esm_InStream& vcf_ChannelArr::read( esm_InStream& inA )";

// Every element present and a feature.
void vcfCheckFeatureList(const ebs_ObjectList& listA, const char* signatureA) {
  for (int32 i = 0; i < listA.size(); ++i) {
    ebs_Object* objectL = listA.ref(i).ptrE.get();
    // vcf_featureOf lets null through, so a missing element has to be caught here.
    if (objectL == nullptr) throw ert_Error("%s:\nmissing feature", signatureA);
    vcf_featureOf(objectL, signatureA);
  }
}

}  // namespace

const ebs_ClassId& vcf_ChannelArr::staticClassId() { return vcf_classIdArr[0x0D]; }

ebs_Object& vcf_ChannelArr::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_ChannelArr>(
      objectA, "ebs_Object& vcf_ChannelArr::operator=( const ebs_Object& objectA ) : "));
}

// Channels are bare pointers set up by init, so they are dropped rather than copied, and init must
// run again before the next scan. Without the self-assignment test an array would lose its own
// channels.
vcf_ChannelArr& vcf_ChannelArr::operator=(const vcf_ChannelArr& arrA) {
  if (&arrA == this) return *this;
  featureListE = arrA.featureListE;
  channelArrE.clear();
  variantListE.free();
  activeCountE = 0;
  return *this;
}

esm_OutStream& vcf_ChannelArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "feature list = ", featureListE);
  return outA;
}

esm_InStream& vcf_ChannelArr::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  vcf_ChannelArr readL;
  evc_readField(inA, "feature list =", readL.featureListE);
  vcfCheckFeatureList(readL.featureListE, vcfChannelArrReadSignature);
  // Reached only after every element has passed the check, and it also discards the channels of
  // the old features.
  operator=(readL);
  return inA;
}

// The channel list does not change until the next init.
void vcf_ChannelArr::append(const vcf_Feature& featureA) { featureListE.append().assign(featureA); }

vcf_Feature& vcf_ChannelArr::feature(int32 indexA) const {
  const char* signatureL = "vcf_Feature& vcf_ChannelArr::feature( int32 indexA ) const";
  ebs_Object* objectL = featureListE.ref(indexA).ptrE.get();
  if (objectL == nullptr) throw ert_Error("%s:\nmissing feature", signatureL);
  return *vcf_featureOf(objectL, signatureL);
}

int32 vcf_ChannelArr::patchWidth() const { return features() == 0 ? 0 : feature(0).patchWidth(); }

int32 vcf_ChannelArr::patchHeight() const { return features() == 0 ? 0 : feature(0).patchHeight(); }

void vcf_ChannelArr::init(float rollStartA, float rollRangeA, int32 patchWidthA,
                          int32 patchHeightA) const {
  const char* signatureL =
      "void vcf_ChannelArr::init( float rollStartA, float rollRangeA, int32 patchWidthA, int32 "
      "patchHeightA ) const";
  activeCountE = 0;
  // 1 / (width * height) is otherwise formed from the sizes as given: an
  // empty area would divide by zero (the detector refuses one before).
  const int64 areaL = static_cast<int64>(patchWidthA) * patchHeightA;
  invAreaE = areaL > 0 ? 1.0f / static_cast<float>(areaL) : 0.0f;
  vlf_buildRollChannels<vcf_Feature>(
      features(), [this](int32 iA) -> vcf_Feature& { return feature(iA); }, rollStartA,
      rollRangeA, signatureL, variantListE, channelArrE);
  // Room for the case that every channel is active at once.
  activeIndexArrE.size(channels());
}

// The variance is the mean of the squares minus the square of the mean. For a patch half 140 and
// half 100 that is 14800 - 14400 = 400, and invStdL is 0.05. A patch refused by the variance test
// returns before activeCountE is reset, so the caller must go by the returned 0 and not by the
// active list, which still belongs to an earlier patch.
int32 vcf_ChannelArr::evaluate(const vcf_Patch& patchA, float minVarianceA) const {
  const double sL = vlf_boxSum<4>(patchA.sumE, patchA.intWidthE, 0, 0, patchA.widthE, patchA.heightE);
  const double qL =
      vlf_boxSum<4>(patchA.sqrSumE, patchA.intWidthE, 0, 0, patchA.widthE, patchA.heightE);
  const float meanL = invAreaE * static_cast<float>(sL);
  const float varL = invAreaE * static_cast<float>(qL) - meanL * meanL;
  // With a negative minimum the variance test alone lets a flat patch (a
  // variance of 0 or, rounded, below) through: the features would judge it
  // with an infinite or NaN inverse deviation as its contrast factor.
  if (minVarianceA >= varL || !(varL > 0.0f)) return 0;
  activeCountE = 0;
  const float invStdL = 1.0f / std::sqrt(varL);
  for (int32 i = 0; i < channels(); ++i) {
    // A negative test result means rejection; 0 already counts as passed.
    if (channelArrE[static_cast<size_t>(i)]->test(patchA, invStdL) >= 0) {
      activeIndexArrE[activeCountE++] = i;
    }
  }
  return activeCountE;
}

// Uses the active list as |preA| last left it, so preA.evaluate must have returned more than 0 for
// the same patch.
void vcf_ChannelArr::activate(const vcf_ChannelArr& preA) const {
  activeCountE = vlf_selectMatchingChannels(channelArrE, preA.channelArrE, preA.activeIndexArrE,
                                            preA.activeCountE, activeIndexArrE);
}

void vcf_ChannelArr::evaluateActive(const vcf_Patch& patchA,
                                    const vcf_PrecisionDetector& detectorA) const {
  for (int32 n = 0; n < activeCountE; ++n) {
    const int32 iL = activeIndexArrE[n];
    const vcf_Feature& cL = channel(iL);
    // One opinion object serves all channels, so it is reset before each.
    opinionE.reset();
    cL.evaluate(patchA, opinionE);
    // The channel's index in the channel list, as evaluateAll reports it, so
    // that a detection's gdx names one channel whichever scan found it.
    detectorA.addCandidate(patchA, opinionE, cL.specs(), iL);
  }
}

void vcf_ChannelArr::evaluateAll(const vcf_Patch& patchA, const vcf_PrecisionDetector& detectorA) const {
  for (int32 i = 0; i < channels(); ++i) {
    const vcf_Feature& cL = channel(i);
    opinionE.reset();
    cL.evaluate(patchA, opinionE);
    detectorA.addCandidate(patchA, opinionE, cL.specs(), i);
  }
}

// Counts from the full number of stages, so repeated calls do not add up: with 2 stages, passing 1
// twice still leaves 1 active.
void vcf_ChannelArr::adjustSensitivity(int32 stagesA) const {
  for (vcf_Feature* cL : channelArrE) cL->activeStages(cL->stages() - stagesA);
}
