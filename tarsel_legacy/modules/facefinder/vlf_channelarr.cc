/*
 * Turns a list of trained features into channels for a roll range, picks channels for a patch and
 * passes each judged one to a sink. init must come first: it builds channelArrE, sets invAreaE and
 * sizes selectionE. selectByVariance or selectMatching then fills selectionE, which
 * evaluateSelected reads, while evaluateAll needs no selection. This state is mutable and shared
 * by the const methods, so one array can serve one patch at a time.
 */
#include "tarsel_legacy/modules/facefinder/vlf_channelarr.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"
#include "tarsel_legacy/modules/facefinder/vlf_rollchannels.h"

namespace {

// The feature of |objectA|: "missing feature" for an empty entry, which
// has no class to name and would be dereferenced, "incorrect feature
// (<class>)" for another object.
vlf_Feature& vlfChannelFeatureOf(ebs_Object* objectA, const char* signatureA) {
  if (objectA == nullptr) throw ert_Error("%s:\nmissing feature", signatureA);
  vlf_Feature* featureL = objectA->classId().isDerivedFrom(vlf_Feature::staticClassId())
                              ? dynamic_cast<vlf_Feature*>(objectA)
                              : nullptr;
  if (featureL == nullptr) {
    throw ert_Error("%s:\nincorrect feature (%s)", signatureA, objectA->classId().nameE);
  }
  return *featureL;
}

}  // namespace

const ebs_ClassId& vlf_ChannelArr::staticClassId() { return vlf_classIdArr[0x10]; }

ebs_Object& vlf_ChannelArr::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_ChannelArr>(
      objectA, "ebs_Object& vlf_ChannelArr::operator=( const ebs_Object& objectA ) : "));
}

vlf_ChannelArr& vlf_ChannelArr::operator=(const vlf_ChannelArr& arrA) {
  if (&arrA == this) return *this;
  featureListE = arrA.featureListE;
  // channelArrE holds plain pointers, which must not outlive the features they were built from.
  // After an assignment there are no channels until init runs again.
  channelArrE.clear();
  channelListE.free();
  selectionE.size(0);
  selectionCountE = 0;
  return *this;
}

esm_OutStream& vlf_ChannelArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "feature list = ", featureListE);
  return outA;
}

esm_InStream& vlf_ChannelArr::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vlf_ChannelArr::read( esm_InStream& inA )";
  evc_readHeader(inA, *this, 100);
  vlf_ChannelArr readL;
  evc_readField(inA, "feature list =", readL.featureListE);
  // The elements are checked while they are still in readL, so a bad one throws before this array
  // is changed.
  for (int32 i = 0; i < readL.features(); ++i) {
    vlfChannelFeatureOf(readL.featureListE.ref(i).ptrE.get(), signatureL);
  }
  operator=(readL);
  return inA;
}

// The channels already built stay as they are; the new feature counts from the next init on.
void vlf_ChannelArr::append(const vlf_Feature& featureA) { featureListE.append().assign(featureA); }

vlf_Feature& vlf_ChannelArr::feature(int32 indexA) const {
  return vlfChannelFeatureOf(featureListE.ref(indexA).ptrE.get(),
                             "vlf_Feature& vlf_ChannelArr::feature( int32 indexA ) const");
}

int32 vlf_ChannelArr::patchWidth() const { return features() == 0 ? 0 : feature(0).patchWidth(); }

int32 vlf_ChannelArr::patchHeight() const { return features() == 0 ? 0 : feature(0).patchHeight(); }

void vlf_ChannelArr::init(float rollStartA, float rollRangeA, int32 patchWidthA,
                          int32 patchHeightA) const {
  const char* signatureL =
      "void vlf_ChannelArr::init( float rollStartA, float rollRangeA, int32 patchWidthA, int32 "
      "patchHeightA ) const";
  // 1 / (width * height) is otherwise formed from the sizes as given: an
  // empty area would divide by zero.
  if (patchWidthA <= 0 || patchHeightA <= 0) {
    throw ert_Error("%s:\ninconsistent feature patch size", signatureL);
  }
  // Indices picked earlier refer to the old channels, so the selection is emptied before these are
  // replaced.
  selectionCountE = 0;
  // The 64-bit product avoids overflow: 50000 by 50000 is 2500000000, above the int32 limit. A 24
  // by 24 patch gives 1/576.
  invAreaE = 1.0f / static_cast<float>(static_cast<int64>(patchWidthA) * patchHeightA);
  vlf_buildRollChannels<vlf_Feature>(
      features(), [this](int32 iA) -> vlf_Feature& { return feature(iA); }, rollStartA,
      rollRangeA, signatureL, channelListE, channelArrE);
  // A selection holds a channel at most once, so one slot per channel is enough for
  // selectByVariance to write without a bounds test.
  selectionE.size(channels());
}

int32 vlf_ChannelArr::selectByVariance(const vlf_Patch& patchA, float minVarianceA) const {
  // invAreaE comes from the sizes given to init, so the patch must have that same width and height
  // for the mean and variance to be right.
  const uint32 sL = vlf_boxSum<1>(patchA.sumE, patchA.intWidthE, 0, 0, patchA.widthE, patchA.heightE);
  const uint32 qL =
      vlf_boxSum<1>(patchA.sqSumE, patchA.intWidthE, 0, 0, patchA.widthE, patchA.heightE);
  const float meanL = static_cast<float>(sL) * invAreaE;
  // Mean of the squares less the square of the mean: half the pixels at 140 and half at 100 give
  // 14800 - 14400 = 400, hence an invDevL of 0.05.
  const float varL = static_cast<float>(qL) * invAreaE - meanL * meanL;
  // With a negative minimum the variance test alone lets a flat patch (a
  // variance of 0 or, rounded, below) through: the features would judge it
  // with an infinite or NaN inverse deviation as its contrast factor.
  if (!(varL > minVarianceA) || !(varL > 0.0f)) return 0;
  selectionCountE = 0;
  const float invDevL = 1.0f / std::sqrt(varL);
  for (int32 i = 0; i < channels(); ++i) {
    if (channelArrE[static_cast<size_t>(i)]->test(patchA, invDevL) >= 0) {
      selectionE[selectionCountE++] = i;
    }
  }
  return selectionCountE;
}

void vlf_ChannelArr::selectMatching(const vlf_ChannelArr& otherA) const {
  // otherA must have made its selection for the same patch before this call.
  selectionCountE = vlf_selectMatchingChannels(channelArrE, otherA.channelArrE, otherA.selectionE,
                                               otherA.selectionCountE, selectionE);
}

void vlf_ChannelArr::evaluateAt(const vlf_Patch& patchA, int32 channelA, int32 positionA,
                                const vlf_CandidateSink& sinkA) const {
  const vlf_Feature& cL = channel(channelA);
  // opinionE is reused for each channel, and an evaluation may add to the activity it finds there,
  // so it has to start clean.
  opinionE.reset();
  // The returned status is not used here: rejected channels reach the sink too, which can tell
  // them by the opinion.
  cL.evaluate(patchA, opinionE);
  sinkA.addCandidate(patchA, opinionE, cL.specs(), positionA);
}

void vlf_ChannelArr::evaluateSelected(const vlf_Patch& patchA, const vlf_CandidateSink& sinkA) const {
  // The channel and its position differ here: with a selection of just channel 2, that channel is
  // handed over with position 0.
  for (int32 j = 0; j < selectionCountE; ++j) evaluateAt(patchA, selectionE[j], j, sinkA);
}

void vlf_ChannelArr::evaluateAll(const vlf_Patch& patchA, const vlf_CandidateSink& sinkA) const {
  for (int32 j = 0; j < channels(); ++j) evaluateAt(patchA, j, j, sinkA);
}

void vlf_ChannelArr::dropStages(int32 countA) const {
  // Counting from stages() and not from the active ones keeps repeated calls from adding up: 10
  // stages and a count of 2 give 8 each time.
  for (vlf_Feature* cL : channelArrE) cL->activeStages(cL->stages() - countA);
}
