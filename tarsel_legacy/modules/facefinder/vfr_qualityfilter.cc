/*
 * Rates a found face in one run of inProcess. Grey statistics are taken from the original image
 * inside the hull of the face graph; then the image is warped onto a scaled reference graph, and
 * contrast, saturation and spectral energies are measured in that square work image. The quality
 * combines the band ratio with the node contrast. Results go to mutable members, as the run is
 * const, and later steps build on them, above all on the brightest grey, so the order of the steps
 * matters. The band mask is kept between runs until invalidate, an assignment or a new work width.
 */
#include "tarsel_legacy/modules/facefinder/vfr_qualityfilter.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatpolygon.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

namespace {

// Stored as 1.00 and passed on both writing and reading.
constexpr int32 qualityFilterVersion = 100;
constexpr const char* qualityFilterSignature = "void vfr_QualityFilter::inProcess() const";

// The pixel of |imageA| at (x, y), or -1 outside it. The 3 × 3 blocks
// around nodes are otherwise read unchecked; at a node near the border they
// would read outside the image, so outside pixels are left out.
int32 qualityPixel(const eim_ByteImage& imageA, int32 xA, int32 yA) {
  if (xA < 0 || yA < 0 || xA >= imageA.width() || yA >= imageA.height()) return -1;
  return imageA.row(yA)[xA];
}

}  // namespace

const ebs_ClassId& vfr_QualityFilter::staticClassId() { return vfr_classIdArr[0x20]; }

// Counts the shifts until nothing is left: 255 gives 8, 4 gives 3, 1 gives 1. Values of 0 or below
// never enter the loop.
int32 vfr_bitLength(int32 valueA) {
  int32 bitsL = 0;
  for (uint32 v = valueA > 0 ? static_cast<uint32>(valueA) : 0u; v != 0; v >>= 1) ++bitsL;
  return bitsL;
}

// Level 255 is left out of the count. With levels 10 and 20 at 11 pixels each, two levels count,
// binary 10, so the answer is 2; at 10 pixels each none counts and the answer is 0.
int32 vfr_greyLevelBits(const ebs_IntArr& histogramA) {
  int32 levelsL = 0;
  for (int32 g = 0; g < 255 && g < histogramA.size(); ++g) {
    if (histogramA[g] > 10) ++levelsL;
  }
  return vfr_bitLength(levelsL);
}

// Copies the settings only; results and work buffers of the source are not taken over.
ebs_Object& vfr_QualityFilter::operator=(const ebs_Object& objectA) {
  const vfr_QualityFilter& sourceL = ebs_assignable<vfr_QualityFilter>(
      objectA, "ebs_Object& vfr_QualityFilter::operator=( const ebs_Object& objectA ) : ");
  // Returns before the mask flag is touched, so self-assignment keeps a mask that is still valid.
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  refGraphE = sourceL.refGraphE;
  scaleFactorE = sourceL.scaleFactorE;
  workWidthE = sourceL.workWidthE;
  lowFrequencyBandE = sourceL.lowFrequencyBandE;
  middleFrequencyBandE = sourceL.middleFrequencyBandE;
  highFrequencyBandE = sourceL.highFrequencyBandE;
  saturationRangeE = sourceL.saturationRangeE;
  featureNodeOnOffE = sourceL.featureNodeOnOffE;
  saturationIntensityThresholdE = sourceL.saturationIntensityThresholdE;
  saturationAreaThresholdE = sourceL.saturationAreaThresholdE;
  outputFurtherInfoE = sourceL.outputFurtherInfoE;
  // The mask otherwise stays until invalidate, also when an assignment or a
  // read brings other bands: it would then rate with bands the filter no
  // longer holds, so a copy builds it anew.
  bandMaskValidE = false;
  return *this;
}

// Settings are not compared: two filters with different bands are equal.
bool vfr_QualityFilter::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == classId().idE;
}

void vfr_QualityFilter::collectivate() {
  if (!refGraphE.empty()) refGraphE.ptrE->collectivate();
}

// Classifies each spectrum position by its distance from the centre (W / 2, W / 2): 0 for the low
// band, 1 for the high one, 2 for the rest. The comparisons are strict, so a distance equal to a
// limit falls into class 2. With the limits 0, 20 and 60, the offset (3, 4) at distance 5 gets 0,
// (30, 40) at 50 gets 1, and both the centre itself and (20, 0) get 2.
void vfr_QualityFilter::buildBandMask() const {
  const int32 wL = workWidthE;
  bandMaskE.size(wL, wL);
  const int32 cL = wL / 2;
  for (int32 j = 0; j < wL; ++j) {
    for (int32 i = 0; i < wL; ++i) {
      const double rL = std::sqrt(static_cast<double>(i - cL) * (i - cL) + static_cast<double>(j - cL) * (j - cL));
      uint8 classL = 2;
      if (lowFrequencyBandE < rL && rL < middleFrequencyBandE) {
        classL = 0;
      } else if (middleFrequencyBandE < rL && rL < highFrequencyBandE) {
        classL = 1;
      }
      bandMaskE.row(j)[i] = classL;
    }
  }
  bandMaskValidE = true;
}

// Works in the coordinates of the original image and must run before the saturation tests, which
// compare with |maxGreyE|. If no pixel lies in the hull, the extremes keep their start values 0
// and 255; their difference is then negative and has bit length 0.
void vfr_QualityFilter::greyStatistics(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const {
  histogramE.size(256);
  histogramE.fill(0);
  maxGreyE = 0;
  minGreyE = 255;
  const ets_FloatPolygon hullL = graphA.convexHull();
  const ets_IntRect boxL(hullL.boundingRect());
  // The hull may reach beyond the image, so its box is clipped; both ends are inclusive.
  for (int32 y = std::max(0, boxL.y1()); y <= std::min(imageA.height() - 1, boxL.y2()); ++y) {
    for (int32 x = std::max(0, boxL.x1()); x <= std::min(imageA.width() - 1, boxL.x2()); ++x) {
      if (!hullL.isInside(static_cast<float>(x), static_cast<float>(y))) continue;
      const int32 vL = imageA.row(y)[x];
      ++histogramE[vL];
      maxGreyE = std::max(maxGreyE, vL);
      minGreyE = std::min(minGreyE, vL);
    }
  }
  greyLevelBitsE = vfr_greyLevelBits(histogramE);
}

// Refusals come in the order work width, carrier items, reference graph, face region, node
// variance. Results assigned before a refusal stay in the members, so they belong together only
// after a run that returned normally.
void vfr_QualityFilter::inProcess() const {
  const int32 wL = workWidthE;
  // The work image and spectrum hold W x W pixels addressed by int32.
  if (wL <= 0 || static_cast<int64>(wL) * wL > INT32_MAX) {
    throw ert_Error("%s:\nwork width %i out of range", qualityFilterSignature, wL);
  }
  // A mask of another width (the work width changed without invalidate)
  // would be indexed past its end by the spectrum.
  if (!bandMaskValidE || bandMaskE.width() != wL) buildBandMask();
  const eim_ByteImage& imageL = vfr_byteImage(dcrE.image(epi_MAIN_BYTE_IMAGE), qualityFilterSignature);
  const egp_SpatialGraph& graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Copied afresh on each run; otherwise the scaling below would add up from run to run.
  vfr_copyReference(refGraphE, refWorkE, qualityFilterSignature);
  greyStatistics(imageL, graphL);
  // Has to precede the fit, so that the warp, the node positions and the hull all refer to the
  // scaled reference.
  refWorkE.scale(scaleFactorE);
  // The fit leads from the face graph to the reference, the same direction in which |mappedL| is
  // mapped further down.
  const ets_Float2DAlt altL = egp_float2DAlt(graphL, refWorkE, ets_RIGID_MIRROR);
  workImageE.warp(imageL, altL, wL, wL);
  // Contrast around the chosen nodes.
  double sumL = 0.0;
  double squaresL = 0.0;
  int32 countL = 0;
  // The switches are otherwise read for every reference node; nodes past
  // the end of the array count as switched off instead of being read
  // beyond it.
  for (int32 k = 0; k < refWorkE.size() && k < featureNodeOnOffE.size(); ++k) {
    if (featureNodeOnOffE[k] != 1) continue;
    // Positions are truncated, so a node at 63.9 reads the block around pixel 63.
    const int32 xL = static_cast<int32>(refWorkE.position(k).xE);
    const int32 yL = static_cast<int32>(refWorkE.position(k).yE);
    for (int32 dy = -1; dy <= 1; ++dy) {
      for (int32 dx = -1; dx <= 1; ++dx) {
        const int32 vL = qualityPixel(workImageE, xL + dx, yL + dy);
        if (vL < 0) continue;
        sumL += vL;
        squaresL += static_cast<double>(vL) * vL;
        ++countL;
      }
    }
  }
  // With no pixel read, because all nodes are off or outside, mean and variance stay 0 and the run
  // is refused below.
  nodeMeanE = countL > 0 ? static_cast<float>(sumL / countL) : 0.0f;
  const double varianceL = countL > 0 ? squaresL / countL - static_cast<double>(nodeMeanE) * nodeMeanE : 0.0;
  // The face pixels of the work image.
  const ets_FloatPolygon hullL = refWorkE.convexHull();
  double faceSumL = 0.0;
  int32 faceCountL = 0;
  saturatedCountE = 0;
  for (int32 y = 0; y < wL; ++y) {
    for (int32 x = 0; x < wL; ++x) {
      if (!hullL.isInside(static_cast<float>(x), static_cast<float>(y))) continue;
      const int32 vL = workImageE.row(y)[x];
      faceSumL += vL;
      ++faceCountL;
      // Compares warped pixels with the maximum of the original image. With a maximum of 250 and a
      // range of 10, pixels from 240 upwards count.
      if (vL >= maxGreyE - saturationRangeE) ++saturatedCountE;
    }
  }
  // The mean, the contrast and the quality divide by the face pixel count
  // and by the node variance; both are refused when 0 (a division by zero).
  if (faceCountL == 0) throw ert_Error("%s:\nface region is empty", qualityFilterSignature);
  // Written as a negation so that NaN is refused too, as is a value that rounding pushed below
  // zero.
  if (!(varianceL > 0.0)) throw ert_Error("%s:\nnode variance is zero", qualityFilterSignature);
  const double meanL = faceSumL / faceCountL;
  greyRangeBitsE = vfr_bitLength(maxGreyE - minGreyE);
  // The member holds the reciprocal of the variance: a variance of 400 is stored as 0.0025.
  nodeVarianceE = static_cast<float>(varianceL / (varianceL * varianceL));
  // Spectral energies of the face region by band.
  spectrumInE.size(wL, wL);
  for (int32 y = 0; y < wL; ++y) {
    for (int32 x = 0; x < wL; ++x) {
      // Subtracting the face mean makes the zeros outside equal to the average face grey, so
      // overall brightness adds no step at the edge of the region.
      spectrumInE.dataE[static_cast<int64>(y) * wL + x] =
          hullL.isInside(static_cast<float>(x), static_cast<float>(y))
              ? static_cast<float>(workImageE.row(y)[x] - meanL)
              : 0.0f;
    }
  }
  fftE.forwardTrafo(spectrumInE, spectrumE);
  double bandSumsL[3] = {0.0, 0.0, 0.0};
  // Mask and spectrum are walked with the same index, so both need the same width and row order;
  // the mask value picks the sum.
  for (int32 i = 0; i < wL * wL; ++i) bandSumsL[bandMaskE.dataE[i]] += spectrumE.dataE[i];
  const double outerL = bandSumsL[2] + bandSumsL[0];
  // The ratio divides by the low and outer bands' sum; 0 when that is 0 (a
  // division by zero).
  bandRatioE = outerL > 0.0 ? static_cast<float>(bandSumsL[1] / outerL) : 0.0f;
  // Overexposure.
  nodeOkArrE.size(graphL.size());
  // One flag per node of the face graph, not of the reference; all stay 1 unless the face is
  // saturated.
  nodeOkArrE.fill(1);
  // Both limits must be exceeded: with an area threshold of 20, 20 bright pixels do not suffice
  // and 21 do.
  saturatedE = saturatedCountE > saturationAreaThresholdE && maxGreyE > saturationIntensityThresholdE;
  if (saturatedE) {
    for (int32 j = 0; j < graphL.size(); ++j) {
      const int32 xL = static_cast<int32>(graphL.position(j).xE);
      const int32 yL = static_cast<int32>(graphL.position(j).yE);
      for (int32 dy = -1; dy <= 1; ++dy) {
        for (int32 dx = -1; dx <= 1; ++dx) {
          // Strictly above the limit, unlike the count, which includes it, and read from the
          // original image. One such pixel in the 3 × 3 block clears the node.
          if (qualityPixel(imageL, xL + dx, yL + dy) > maxGreyE - saturationRangeE) nodeOkArrE[j] = 0;
        }
      }
    }
  }
  // Dividing by the stored reciprocal multiplies by the variance: a ratio of 0.5 and a variance of
  // 400 give 0.5 · 100 / 0.0025 = 20000, so more contrast raises the quality.
  qualityE = static_cast<float>(bandRatioE * 100.0 / nodeVarianceE);
  // The fitted graph and the saturation mask are not cleared here; with the switch off they keep
  // what an earlier run left.
  if (!outputFurtherInfoE) return;
  egp_SpatialGraph mappedL = graphL;
  mappedL.map(altL);
  // Starts from the face graph brought into reference coordinates, so the map covers what the
  // rigid fit left over.
  egp_setRBFMap2D(refWorkE, mappedL, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  mappedGraphE = refWorkE;
  mappedGraphE.map(rbfMapE);
  saturationMaskE.size(imageL.width(), imageL.height());
  saturationMaskE.fill(1);
  // The carrier's bounding box is needed only past this point; an unsaturated face leaves a mask
  // of ones.
  if (!saturatedE) return;
  const ets_IntRect boxL(dcrE.boundingBox());
  const ets_FloatPolygon faceHullL = graphL.convexHull();
  for (int32 y = std::max(0, boxL.y1()); y <= std::min(imageL.height() - 1, boxL.y2()); ++y) {
    for (int32 x = std::max(0, boxL.x1()); x <= std::min(imageL.width() - 1, boxL.x2()); ++x) {
      if (!faceHullL.isInside(static_cast<float>(x), static_cast<float>(y))) continue;
      // 0 marks an overexposed pixel; pixels outside the box or the hull keep 1.
      saturationMaskE.row(y)[x] = imageL.row(y)[x] <= maxGreyE - saturationRangeE ? 1 : 0;
    }
  }
}

// The field order is the stored format and must match read.
esm_OutStream& vfr_QualityFilter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), qualityFilterVersion, true);
  evc_writeField(outA, "ref graph =\t\t\t\t", refGraphE);
  evc_writeField(outA, "scale factor =\t\t\t", scaleFactorE);
  evc_writeField(outA, "work width =\t\t\t", workWidthE);
  evc_writeField(outA, "low frequency band =\t\t", lowFrequencyBandE);
  evc_writeField(outA, "middle frequency band =\t", middleFrequencyBandE);
  evc_writeField(outA, "high frequency band =\t\t", highFrequencyBandE);
  evc_writeField(outA, "saturation range =\t\t", saturationRangeE);
  evc_writeField(outA, "feature node on/off =\t\t", featureNodeOnOffE);
  evc_writeField(outA, "saturation intensity threshold = ", saturationIntensityThresholdE);
  evc_writeField(outA, "saturation area threshold = ", saturationAreaThresholdE);
  evc_writeField(outA, "output further info = ", outputFurtherInfoE);
  return outA;
}

// Reads into a copy and assigns it at the end, so the fields here change only after the last one
// was read. The assignment also drops the band mask, which the bands just read may no longer fit.
esm_InStream& vfr_QualityFilter::read(esm_InStream& inA) {
  vfr_QualityFilter readL(*this);
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), qualityFilterVersion, true);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "scale factor =", readL.scaleFactorE);
  evc_readField(inA, "work width =", readL.workWidthE);
  evc_readField(inA, "low frequency band =", readL.lowFrequencyBandE);
  evc_readField(inA, "middle frequency band =", readL.middleFrequencyBandE);
  evc_readField(inA, "high frequency band =", readL.highFrequencyBandE);
  evc_readField(inA, "saturation range =", readL.saturationRangeE);
  evc_readField(inA, "feature node on/off =", readL.featureNodeOnOffE);
  evc_readField(inA, "saturation intensity threshold =", readL.saturationIntensityThresholdE);
  evc_readField(inA, "saturation area threshold =", readL.saturationAreaThresholdE);
  evc_readField(inA, "output further info =", readL.outputFurtherInfoE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
