/*
 * Computes, trains, stores and draws a single logistic node. The activity of an input is left in
 * activityE, and the training step reads it back from there, so activity has to run on the same
 * input before each adapt; learn and batchLearn keep that order themselves. Steps with momentum
 * also use deltaArrE and thresholdDeltaE, which hold the step before and are neither stored nor
 * copied by assignment. A seeded 16-bit generator supplies repeatable starting weights. Painting
 * works on a clone of the target, so the caller's drawing state is left alone.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnode.h"

#include <cmath>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"

namespace {

// Stands for version 1.01, as 100 does for 1.00 in read. A change of the stored layout needs a new
// number here and a branch there for the old one.
constexpr int32 mlpNodeVersionE = 101;

// The activator type of old stored forms: a word in text, 4 bytes in
// binary.
void mlpNodeSkipActivator(esm_InStream& inA) {
  // The text form goes through the name check, so an unknown word throws; the binary value is read
  // only to move the stream on to the threshold.
  if (inA.ascii()) {
    inA.check("activator type =");
    enn_readActivatorType(inA);
  } else {
    int32 typeL = 0;
    inA.read(typeL);
  }
}

// A bar of |valueA| · height up from the zero line (down for negative
// values), |barWidthA| columns from |xA|, clipped at the rectangle.
void mlpNodeBar(egr_Graphics& graphicsA, int32 xA, int32 barWidthA, int32 topA, int32 heightA,
                float valueA) {
  const int32 zeroL = topA + heightA / 2;
  const float lengthL = valueA * static_cast<float>(heightA);
  int32 endL = std::isfinite(lengthL) ? zeroL - static_cast<int32>(std::lround(lengthL)) : zeroL;
  // Value 1 in the same rectangle would end at -20 and is cut to row 0; value -1 would end at 60
  // and is cut to 39, the last row inside.
  if (endL < topA) endL = topA;
  if (endL > topA + heightA - 1) endL = topA + heightA - 1;
  for (int32 c = 0; c < barWidthA; ++c) graphicsA.drawLine(xA + c, zeroL, xA + c, endL);
}

}  // namespace

int32 enn_nextRandom(int32 seedA) {
  uint32 xL = static_cast<uint32>(seedA) & 0xFFFFu;
  // State 0 would reproduce itself for ever, as both its parity and its shift are 0.
  if (xL == 0) xL = 1;
  // Each round shifts out the lowest bit and puts the parity of bits 0, 1, 4 and 15 on top, so 16
  // rounds replace the whole state. From 1 the first rounds give 0x8000, 0xC000, 0xE000.
  for (int32 i = 0; i < 16; ++i) {
    const uint32 bitL = static_cast<uint32>(__builtin_parity(xL & 0x8013u));
    xL = (bitL << 15) | (xL >> 1);
  }
  return static_cast<int32>(xL);
}

int32 enn_activatorType(ebs_String stringA) {
  // strcmp must not be given a null pointer, so a string without text is replaced first.
  const char* textL = stringA.cStr() != nullptr ? stringA.cStr() : "";
  if (std::strcmp(textL, "enn_S_ACTIVATOR") == 0) return 1;
  if (std::strcmp(textL, "enn_Z_ACTIVATOR") == 0) return 2;
  throw ert_Error("enn_activatorType( ebs_String stringA ): invalid string '%s'", textL);
}

int32 enn_readActivatorType(esm_InStream& inA) {
  ebs_String wordL;
  wordL.readWord(inA);
  return enn_activatorType(wordL);
}

void enn_MlpNode::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                        int32 heightA, float weightScaleA, float thresholdScaleA) const {
  // graphicsA is const and its colour must survive, so all drawing goes to this copy, which the
  // pointer releases on return or throw.
  egr_GraphicsPtr targetL(graphicsA.clone());
  if (!targetL) {
    throw ert_Error("void enn_MlpNode::paint( const egr_Graphics& graphicsA, int32 xA, int32 yA, "
                    "int32 widthA, int32 heightA, float weightScaleA, float thresholdScaleA ) "
                    "const: no copy of the drawing target");
  }
  egr_Graphics& gL = *targetL;
  gL.setColor(255, 255, 255);
  gL.drawRect(xA, yA, widthA, heightA);
  gL.drawRect(xA + 1, yA + 1, widthA - 2, heightA - 2);
  gL.drawLine(xA, yA + heightA / 2, xA + widthA - 1, yA + heightA / 2);
  const int32 countL = weightArrE.sizeE;
  // One slot per weight plus one for the threshold. The division is integral: 122 weights in a
  // width of 128 give 122 / 123 = 0, and then all bars lie on the same columns.
  const int32 slotL = (widthA - 6) / (countL + 1);
  // A bar fills three quarters of its slot but keeps at least one column, so it stays visible when
  // the slots shrink to 0 or 1.
  const int32 barL = 3 * slotL / 4 > 1 ? 3 * slotL / 4 : 1;
  float weightScaleL = weightScaleA;
  // Scale 0 asks for normalising: weights 3 and 4 have the length 5, so the scale is 0.2 and the
  // bars show 0.6 and 0.8. If all weights are 0 the scale stays 0, which avoids dividing by zero.
  if (weightScaleL == 0.0f) {
    double squaresL = 0;
    for (int32 k = 0; k < countL; ++k) squaresL += weightArrE.dataE[k] * weightArrE.dataE[k];
    weightScaleL = squaresL > 0 ? static_cast<float>(1 / std::sqrt(squaresL)) : 0.0f;
  }
  gL.setColor(0, 255, 0);
  for (int32 k = 0; k < countL; ++k) {
    mlpNodeBar(gL, xA + 4 + k * slotL, barL, yA, heightA, weightArrE.dataE[k] * weightScaleL);
  }
  gL.setColor(255, 0, 0);
  mlpNodeBar(gL, xA + 4 + countL * slotL, barL, yA, heightA,
             thresholdE * (thresholdScaleA == 0.0f ? 0.1f : thresholdScaleA));
}

void enn_MlpNode::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                        int32 heightA) const {
  paint(graphicsA, xA, yA, widthA, heightA, 0.0f, 0.0f);
}

void enn_MlpNode::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  paint(graphicsA, xA, yA, 128, 128);
}

const ebs_ClassId& enn_MlpNode::staticClassId() { return enn_classIdArr[0x05]; }

ebs_Object& enn_MlpNode::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<enn_MlpNode>(
      objectA, "ebs_Object& enn_MlpNode::operator=( const ebs_Object& objectA ): "));
  return *this;
}

enn_MlpNode& enn_MlpNode::operator=(const enn_MlpNode& nodeA) {
  // Only what determines the activity is taken over. The last activity does not come along, so
  // activity must run on the target before it is adapted.
  if (&nodeA == this) return *this;
  weightArrE = nodeA.weightArrE;
  thresholdE = nodeA.thresholdE;
  return *this;
}

esm_OutStream& enn_MlpNode::write(esm_OutStream& outA) const {
  // The base record comes first, then version, threshold and weights; read has to take them in
  // exactly this order.
  enn_Node::write(outA);
  ebs_version(outA, staticClassId(), mlpNodeVersionE, true);
  evc_writeField(outA, "threshold =      ", thresholdE);
  evc_writeField(outA, "weight arr =     ", weightArrE);
  return outA;
}

esm_InStream& enn_MlpNode::read(esm_InStream& inA) {
  enn_Node::read(inA);
  // In a 1.00 record the activator type sits between version and threshold, so it must be consumed
  // here, before the threshold is read.
  if (ebs_version(inA, staticClassId(), mlpNodeVersionE, true) == 100) mlpNodeSkipActivator(inA);
  evc_readField(inA, "threshold =", thresholdE);
  evc_readField(inA, "weight arr =", weightArrE);
  return inA;
}

float enn_MlpNode::activity(const ebs_FloatArr& inArrA) const {
  // An input shorter than the weights has no defined result: the product
  // would read past its end.
  if (inArrA.sizeE < weightArrE.sizeE) {
    throw ert_Error("float enn_MlpNode::activity( const ebs_FloatArr& inArrA ) const:\ninArrA has "
                    "%i values, %i needed",
                    inArrA.sizeE, weightArrE.sizeE);
  }
  // The weight count sets the length, so surplus input values are ignored.
  const float sumL = ets_dotProduct(inArrA.dataE, weightArrE.dataE, weightArrE.sizeE);
  // Kept for the training step, which takes the output from here instead of computing it again;
  // the field is mutable because this method is const.
  activityE = evc_sigmoid(sumL - thresholdE);
  return activityE;
}

float enn_MlpNode::activity(const ebs_Object& inObjA) const {
  // Another class than a float array has no defined result: it would be
  // read as one it is not.
  const auto* inL = dynamic_cast<const ebs_FloatArr*>(&inObjA);
  if (inL == nullptr) {
    throw ert_Error("float enn_MlpNode::activity( const ebs_Object& inObjA ) const:\ninObjA '%s' "
                    "must be ebs_FloatArr",
                    inObjA.classId().nameE);
  }
  return activity(*inL);
}

void enn_MlpNode::inNodes(int32 inNodesA) {
  // Returning early keeps trained weights when the count is merely confirmed. Otherwise all
  // weights are lost, while the threshold and the momentum memory stay; adaptWeights restarts the
  // memory when its size no longer fits.
  if (inNodesA == weightArrE.sizeE) return;
  weightArrE.size(inNodesA);
  weightArrE.fill(0.0f);
}

int32 enn_MlpNode::randomize(int32 seedA) {
  for (int32 k = 0; k < weightArrE.sizeE; ++k) {
    // Each draw is the seed of the next, and the last one is returned so that a caller can
    // continue the same sequence with another node.
    seedA = enn_nextRandom(seedA);
    weightArrE.dataE[k] = static_cast<float>(seedA - 32768) / 32768.0f;
  }
  thresholdE = 0.0f;
  thresholdDeltaE = 0.0f;
  // Steps made with the old weights must not push the new ones.
  deltaArrE.free();
  return seedA;
}

void enn_MlpNode::adaptWeights(const ebs_FloatArr& inArrA, float errorA,
                               const enn_MlpLearnParam& paramA, ebs_FloatArr* bpArrA) {
  const int32 countL = weightArrE.sizeE;
  // The input and the error accumulator are otherwise indexed by the
  // weights unchecked; shorter ones would be read or written past their end.
  if (inArrA.sizeE < countL || (bpArrA != nullptr && bpArrA->sizeE < countL)) {
    // Nothing has been changed at this point, so a refused call leaves node and accumulator as
    // they were. The message gives the smaller of the two sizes.
    throw ert_Error("void enn_MlpNode::adapt( const ebs_FloatArr& inArrA, float errorA, const "
                    "enn_MlpLearnParam& learnParamA ):\ninArrA has %i values, %i needed",
                    bpArrA != nullptr && bpArrA->sizeE < inArrA.sizeE ? bpArrA->sizeE
                                                                       : inArrA.sizeE,
                    countL);
  }
  const float outL = activityE;
  // out · (1 - out) is the slope of the sigmoid. At out 0.5 and error 1 delta is 0.25, and a learn
  // factor of 0.1 makes the step 0.025; near 0 or 1 the slope, and with it the step, almost
  // vanishes.
  const float deltaL = outL * (1.0f - outL) * errorA;
  const float stepL = deltaL * paramA.learnFactorE;
  const float decayL = paramA.decayFactorE;
  const float momentumL = paramA.momentumFactorE;
  float* const wL = weightArrE.dataE;
  const float* const inL = inArrA.dataE;
  float* const bpL = bpArrA != nullptr ? bpArrA->dataE : nullptr;
  if (momentumL != 0.0f) {
    // The memory is otherwise started only when empty; one left from before
    // the weight count changed would be read past its end, so it starts
    // anew then too.
    if (deltaArrE.sizeE != countL) {
      deltaArrE.size(countL);
      deltaArrE.fill(0.0f);
      thresholdDeltaE = 0.0f;
    }
    float* const dL = deltaArrE.dataE;
    for (int32 k = 0; k < countL; ++k) {
      // This must come before the weight changes, as the layer below needs the error through the
      // old weight. It adds instead of assigning, so several nodes can sum into one array, which
      // the caller has to clear beforehand.
      if (bpL != nullptr) bpL[k] += deltaL * wL[k];
      // The old dL[k] is used here and replaced afterwards by the plain step, without decay or
      // momentum, so the memory reaches back one step only. With momentum 0.9 and equal steps of
      // 0.1, the second and third changes are both 0.19.
      wL[k] += stepL * inL[k] - decayL * wL[k] + momentumL * dL[k];
      dL[k] = stepL * inL[k];
    }
    // The threshold behaves like a weight on a constant input of -1, hence the minus sign before
    // step and momentum.
    thresholdE -= stepL + momentumL * thresholdDeltaE + decayL * thresholdE;
    thresholdDeltaE = stepL;
  } else {
    // The same step without the memory, which is neither allocated nor updated here.
    for (int32 k = 0; k < countL; ++k) {
      if (bpL != nullptr) bpL[k] += deltaL * wL[k];
      wL[k] += stepL * inL[k] - decayL * wL[k];
    }
    thresholdE -= stepL + decayL * thresholdE;
  }
}

void enn_MlpNode::adapt(const ebs_FloatArr& inArrA, float errorA,
                        const enn_MlpLearnParam& learnParamA, ebs_FloatArr& bpArrA) {
  adaptWeights(inArrA, errorA, learnParamA, &bpArrA);
}

void enn_MlpNode::adapt(const ebs_FloatArr& inArrA, float errorA,
                        const enn_MlpLearnParam& learnParamA) {
  adaptWeights(inArrA, errorA, learnParamA, nullptr);
}

float enn_MlpNode::learn(const ebs_Object& inObjA, float refActivityA,
                         const enn_LearnParam& learnParamA) {
  // This has to come first: it sets activityE for the step and throws for anything but a float
  // array, which is what makes the static_cast below valid.
  const float outL = activity(inObjA);
  // Another parameter class throws here, before any weight has moved.
  const enn_MlpLearnParam paramL(learnParamA);
  adapt(static_cast<const ebs_FloatArr&>(inObjA), refActivityA - outL, paramL);
  return outL;
}

float enn_MlpNode::batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                              const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) {
  // enn_mlpEpochs gets the number of targets as sample count and calls the lambda for a sample.
  // The weights move after each sample, not once per epoch, so later samples already see the
  // changed node.
  return enn_mlpEpochs(
      inObjA, refActivityArrA.sizeE, weightArrA, learnParamA,
      "float enn_MlpNode::batchLearn( const ebs_Object& inObjA, const ebs_FloatArr& "
      "refActivityArrA, const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA )",
      [&](const ebs_FloatArr& inA, int32 indexA, const enn_MlpLearnParam& paramA) {
        const float targetL = refActivityArrA.dataE[indexA];
        const float outL = activity(inA);
        adapt(inA, targetL - outL, paramA);
        // The squared error comes from the output before the step.
        return (outL - targetL) * (outL - targetL);
      });
}
