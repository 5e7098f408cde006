/*
 * Turns a face image and its graph into one feature vector. process fits the face to a reference
 * graph, extracts a jet at each selected node, mirrors some of the jets if asked to, and flattens
 * them with vfr_jetVector before normalization and the optional map. The intermediate results live
 * in members that each call overwrites although process is const, so one creator serves one thread
 * at a time. write and read store the settings alone, in a fixed order that both must share.
 */
#include "tarsel_legacy/modules/facefinder/vfr_gaborfeaturevectorcreator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The version gates in read depend on this number: a new field needs a higher version here and a
// matching gate there.
constexpr int32 gaborCreatorVersion = 104;
// The longest label, "background suppression =", has exactly 24 characters.
constexpr size_t gaborCreatorLabelWidth = 24;
constexpr const char* gaborCreatorSignature =
    "float vfr_GaborFeatureVectorCreator::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
// 2 pi / 65536: one step of a 16-bit phase in radians.
constexpr float gaborCreatorPhaseStep = 9.587379924285257e-05f;

void gaborCreatorWrite(esm_OutStream& outA, const char* labelA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, gaborCreatorLabelWidth).c_str(), valueA);
}

}  // namespace

const ebs_ClassId& vfr_GaborFeatureVectorCreator::staticClassId() { return vfr_classIdArr[0x22]; }

// Expects levelsA blocks of directionsA elements each, with at least one direction, and works in
// place. With 8 directions, 1 swaps with 7, 2 with 6 and 3 with 5, while 0 and 4 stay where they
// are.
void vfr_mirrorJet(ebs_AbsPhase* jetA, int32 levelsA, int32 directionsA) {
  for (int32 levelL = 0; levelL < levelsA; ++levelL) {
    ebs_AbsPhase* blockL = jetA + static_cast<int64>(levelL) * directionsA;
    // Stops before the middle; running on would swap each pair back.
    for (int32 k = 1; k < directionsA - k; ++k) std::swap(blockL[k], blockL[directionsA - k]);
    // Negates modulo 65536: 100 becomes -100, and -32768, which has no positive counterpart in 16
    // bits, stays as it is.
    blockL[0].phaseE = static_cast<int16>(-static_cast<uint16>(blockL[0].phaseE));
  }
}

void vfr_jetVector(const ebs_AbsPhase* elementsA, int32 countA, vfr_CmplVecDataType typeA,
                   ets_FloatVec& vecA) {
  // A signed 16-bit phase maps to the range from -pi to just below pi; 16384, for example, becomes
  // about 1.5708.
  const auto phaseL = [&](int32 iA) { return static_cast<float>(elementsA[iA].phaseE) * gaborCreatorPhaseStep; };
  switch (typeA) {
    case vfr_ABS_ONLY:
      vecA.size(countA);
      for (int32 i = 0; i < countA; ++i) vecA[i] = elementsA[i].absE;
      break;
    case vfr_PHS_ONLY:
      vecA.size(countA);
      for (int32 i = 0; i < countA; ++i) vecA[i] = phaseL(i);
      break;
    // All absolute values come first, then all phases. Three elements put them at 0 to 2 and 3 to
    // 5; the interleaved form below uses 0, 2, 4 and 1, 3, 5 instead.
    case vfr_ABS_PHS_CONCAT:
      vecA.size(2 * countA);
      for (int32 i = 0; i < countA; ++i) {
        vecA[i] = elementsA[i].absE;
        vecA[countA + i] = phaseL(i);
      }
      break;
    case vfr_ABS_PHS_INTERL:
      vecA.size(2 * countA);
      for (int32 i = 0; i < countA; ++i) {
        vecA[2 * i] = elementsA[i].absE;
        vecA[2 * i + 1] = phaseL(i);
      }
      break;
    default:
      vfr_name(typeA);
  }
}

ebs_Object& vfr_GaborFeatureVectorCreator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_GaborFeatureVectorCreator>(
      objectA, "ebs_Object& vfr_GaborFeatureVectorCreator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfr_GaborFeatureVectorCreator& vfr_GaborFeatureVectorCreator::operator=(
    const vfr_GaborFeatureVectorCreator& creatorA) {
  if (&creatorA == this) return *this;
  // Copies the settings and not the work members, which process rebuilds. A new setting has to be
  // added here as well, since read delivers its result through this operator.
  gaborParamE = creatorA.gaborParamE;
  refGraphE = creatorA.refGraphE;
  filterBitE = creatorA.filterBitE;
  mirrorBitE = creatorA.mirrorBitE;
  eyeDistanceE = creatorA.eyeDistanceE;
  workWidthE = creatorA.workWidthE;
  backgroundSuppressionE = creatorA.backgroundSuppressionE;
  histEqualizationE = creatorA.histEqualizationE;
  cmplVecDataTypeE = creatorA.cmplVecDataTypeE;
  normalizeVectorE = creatorA.normalizeVectorE;
  vectorMapE = creatorA.vectorMapE;
  return *this;
}

float vfr_GaborFeatureVectorCreator::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                             ets_FloatVec& vecA) const {
  vfr_byteImage(imageA, gaborCreatorSignature);
  // The normalized graph goes into a work copy, so the stored reference stays unchanged from call
  // to call.
  vfr_normalizeReference(refGraphE, eyeDistanceE, workRefGraphE, gaborCreatorSignature);
  vfr_centerGraph(workRefGraphE, workWidthE);
  vfr_fitFaceToReference(imageA, graphA, workWidthE, workRefGraphE, inputGraphE, rbfMapE, workImageE);
  vfr_prepareFaceRegion(workRefGraphE, backgroundSuppressionE, histEqualizationE, toneDownE,
                        histEqualizationWorkE, workImageE);
  cueImageE.init(workImageE, gaborParamE);
  cueImageE.extractCues(vfr_selectedPositions(workRefGraphE, filterBitE), jetArrE);
  const int32 strideL = jetArrE.stride();
  // A mirror bit of -1 turns mirroring off.
  if (mirrorBitE != -1) {
    // Mirroring relies on the layout of levels times directions, which is taken from the
    // parameters below.
    if (!gaborParamE.parametricE) {
      throw ert_Error("%s:\nif cue mirroring is enabled, gabor param need to be compact",
                      gaborCreatorSignature);
    }
    // Jets exist for selected nodes only, so they need a counter of their own: if nodes 0, 2 and 3
    // are selected, node 3 owns jet 2.
    int32 jetL = 0;
    for (int32 i = 0; i < workRefGraphE.size(); ++i) {
      if (!vfr_nodeSelected(workRefGraphE, i, filterBitE)) continue;
      if (vfr_nodeSelected(workRefGraphE, i, mirrorBitE)) {
        vfr_mirrorJet(jetArrE.cueDataE.dataE + static_cast<int64>(jetL) * strideL,
                      gaborParamE.levelsE, gaborParamE.directionsE);
      }
      ++jetL;
    }
  }
  // The jets are passed as one flat run, so the concatenated type puts the absolute values of all
  // jets before the first phase.
  vfr_jetVector(jetArrE.cueDataE.dataE, jetArrE.size() * strideL, cmplVecDataTypeE, vecA);
  vfr_normalizeIf(vecA, normalizeVectorE);
  vfr_applyVectorMap(vecA, vectorMapE);
  return 1.0f;
}

esm_OutStream& vfr_GaborFeatureVectorCreator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, gaborCreatorVersion);
  gaborCreatorWrite(outA, "gabor param =", gaborParamE);
  gaborCreatorWrite(outA, "ref graph =", refGraphE);
  gaborCreatorWrite(outA, "filter bit =", filterBitE);
  gaborCreatorWrite(outA, "mirror bit =", mirrorBitE);
  gaborCreatorWrite(outA, "eye distance =", eyeDistanceE);
  gaborCreatorWrite(outA, "work width =", workWidthE);
  gaborCreatorWrite(outA, "background suppression =", backgroundSuppressionE);
  gaborCreatorWrite(outA, "hist equalization =", histEqualizationE);
  // This field is written by vfr_write, so the label and the line end are added by hand, and only
  // in the ASCII form; read mirrors this.
  if (outA.ascii()) outA.write(vfr_paddedLabel("cmpl vec data type =", gaborCreatorLabelWidth).c_str());
  vfr_write(outA, cmplVecDataTypeE);
  if (outA.ascii()) outA.write("\n");
  gaborCreatorWrite(outA, "normalize vector =", normalizeVectorE);
  gaborCreatorWrite(outA, "vector map =", vectorMapE);
  return outA;
}

esm_InStream& vfr_GaborFeatureVectorCreator::read(esm_InStream& inA) {
  // Starts from a copy of this creator, so settings that an older version does not store keep
  // their present values. A 1.00 stream leaves the filter bit, mirror bit, background suppression
  // and data type alone.
  vfr_GaborFeatureVectorCreator readL(*this);
  const int32 versionL = evc_readHeader(inA, readL, gaborCreatorVersion);
  evc_readField(inA, "gabor param =", readL.gaborParamE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  if (versionL > 101) evc_readField(inA, "filter bit =", readL.filterBitE);
  if (versionL > 102) evc_readField(inA, "mirror bit =", readL.mirrorBitE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "work width =", readL.workWidthE);
  if (versionL > 103) evc_readField(inA, "background suppression =", readL.backgroundSuppressionE);
  evc_readField(inA, "hist equalization =", readL.histEqualizationE);
  if (versionL > 100) {
    if (inA.ascii()) inA.check("cmpl vec data type =");
    vfr_read(inA, readL.cmplVecDataTypeE);
  }
  evc_readField(inA, "normalize vector =", readL.normalizeVectorE);
  evc_readField(inA, "vector map =", readL.vectorMapE);
  // Assigned only after the last field was read, so an exception before this point leaves the
  // creator unchanged.
  operator=(readL);
  return inA;
}
