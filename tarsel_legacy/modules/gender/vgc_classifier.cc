#include "tarsel_legacy/modules/gender/vgc_classifier.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/gender/vgc_gaborgenderfeature.h"
#include "tarsel_legacy/modules/gender/vgc_loglossgaborfeature.h"
#include "tarsel_legacy/modules/gender/vgc_rectgenderfeature.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

const ebs_ClassId& vgc_Classifier::staticClassId() { return vgc_classIdArr[0x01]; }

ebs_Object& vgc_Classifier::operator=(const ebs_Object& objectA) {
  const vgc_Classifier& sourceL = ebs_assignable<vgc_Classifier>(
      objectA, "ebs_Object& vgc_Classifier::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  genderFeatureArrE = sourceL.genderFeatureArrE;
  weightArrE = sourceL.weightArrE;
  // The prepared weights go with them: read prepares a fresh module and
  // assigns it, where a prepared flag left set would keep an earlier
  // sum, and an earlier weight array of another length would be read past
  // its end.
  preparedE = sourceL.preparedE;
  weightSumE = sourceL.weightSumE;
  return *this;
}

esm_OutStream& vgc_Classifier::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), 100, false);
  evc_writeField(outA, "gender feature arr = ", genderFeatureArrE);
  evc_writeField(outA, "weight arr = ", weightArrE);
  return outA;
}

esm_InStream& vgc_Classifier::read(esm_InStream& inA) {
  vgc_Classifier readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), 100, false);
  evc_readField(inA, "gender feature arr =", readL.genderFeatureArrE);
  evc_readField(inA, "weight arr =", readL.weightArrE);
  // A fresh module: prepared also when this one was prepared before.
  readL.prepare();
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

void vgc_Classifier::prepare() const {
  if (preparedE) return;
  const int32 countL = genderFeatureArrE.size();
  if (weightArrE.sizeE != countL) {
    weightArrE.size(countL);
    for (int32 i = 0; i < countL; ++i) weightArrE.dataE[i] = 1.0f / static_cast<float>(countL);
  }
  float sumL = 0.0f;
  for (int32 i = 0; i < countL; ++i) sumL += weightArrE.dataE[i];
  weightSumE = sumL;
  preparedE = true;
}

float vgc_Classifier::vote(const float* scoresA) const {
  prepare();
  // The vote divides by the sum: a sum of 0 would divide by zero.
  if (weightSumE == 0.0f) throw ert_Error("float vgc_Classifier::vote( ... ) const:\nweights sum to 0");
  double sL = 0.0;
  for (int32 i = 0; i < genderFeatureArrE.size(); ++i) {
    sL += static_cast<double>(weightArrE.dataE[i]) * scoresA[i];
  }
  return static_cast<float>(sL) / weightSumE;
}

void vgc_Classifier::inProcess() const {
  const char* signatureL = "void vgc_Classifier::inProcess() const";
  if (!dcrE.isId(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error("%s:\nGraph missing!\nThis module should be placed behind a landmarker module.\n",
                    signatureL);
  }
  prepare();
  if (weightSumE == 0.0f) throw ert_Error("%s:\nweights sum to 0", signatureL);
  const egp_SpatialGraph& graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  const eim_Image& imageL = dcrE.image(epi_MAIN_BYTE_IMAGE);
  // The features score grey images only: another image would be cast to
  // one.
  if (!imageL.isA(eim_ByteImage::staticClassId())) {
    throw ert_Error("%s:\nimage must be eim_ByteImage", signatureL);
  }
  const auto& byteL = static_cast<const eim_ByteImage&>(imageL);
  // Objects of other classes score nothing; their weights still count.
  ebs_FloatArr scoresL;
  scoresL.size(genderFeatureArrE.size());
  for (int32 i = 0; i < genderFeatureArrE.size(); ++i) {
    const ebs_Object* featureL = genderFeatureArrE[i];
    float scoreL = 0.0f;
    if (const auto* rectL = dynamic_cast<const vgc_RectGenderFeature*>(featureL)) {
      scoreL = rectL->score(byteL, graphL);
    } else if (const auto* gaborL = dynamic_cast<const vgc_GaborGenderFeature*>(featureL)) {
      scoreL = gaborL->score(byteL, graphL);
    } else if (const auto* logLossL = dynamic_cast<const vgc_LogLossGaborFeature*>(featureL)) {
      scoreL = logLossL->score(byteL, graphL);
    }
    scoresL.dataE[i] = scoreL;
  }
  const float sumL = vote(scoresL.dataE);
  ebs_ObjectSet infoL;
  infoL.set(1, ebs_FloatObj((1.0f - sumL) / 2.0f));
  infoL.set(2, ebs_FloatObj((1.0f + sumL) / 2.0f));
  dcrE.set(epi_CLASS_INFO, infoL);
}
