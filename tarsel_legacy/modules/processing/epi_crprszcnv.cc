/*
 * Cuts a region out of the carrier's image, resamples it to widthE × heightE pixels and maps the
 * related items to output coordinates. inProcess calls region, which checks the inputs, takes a
 * box from objectBox and shapes it into the final rectangle; inProcess then limits its size,
 * resamples, tones down the uncovered margin and stores the results. Input and output ids are
 * equal by default, so an item is used or copied before its successor is set. Image, information,
 * graph and cluster are mapped through one integer section, which keeps them aligned. write and
 * read share one field order, with version checks for later fields.
 */
#include "tarsel_legacy/modules/processing/epi_crprszcnv.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrectobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intpolygon.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tonedownbckspp.h"
#include "tarsel_legacy/modules/processing/epi_bcksupcnv.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

// Stands for version 2.03; read compares the stored number with 201 and 202 to decide which fields
// are present.
constexpr int32 crpRszCnvVersion = 203;
// Prefix of the error texts, also of those thrown in region and objectBox, which run as part of
// inProcess.
constexpr const char* crpRszSignature = "void epi_CrpRszCnv::inProcess() const";
// The largest region and output (in pixels) a model file may ask for.
constexpr double crpRszMaxPixels = static_cast<double>(1 << 26);

// The negated comparisons also count a NaN extent as degenerate, which a test for <= 0 would let
// through.
bool crpRszDegenerate(const ets_FloatRect& rectA) {
  return !(rectA.width() > 0.0f) || !(rectA.height() > 0.0f);
}

// The rectangle through the integer rectangle's corners.
ets_FloatRect crpRszFloat(const ets_IntRect& rectA) { return ets_FloatRect(rectA); }

}  // namespace

const ebs_ClassId& epi_CrpRszCnv::staticClassId() { return epi_classIdArr[0x04]; }

// A new field has to be added here as well as in write and read: read works on a copy and assigns
// it back through this operator, so a field left out here would be lost on reading.
ebs_Object& epi_CrpRszCnv::operator=(const ebs_Object& objectA) {
  const epi_CrpRszCnv& sourceL = ebs_assignable<epi_CrpRszCnv>(
      objectA, "ebs_Object& epi_CrpRszCnv::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The qualified call is needed. The class overrides the epi_Module assignment by forwarding to
  // this operator, so an unqualified call would come back here without end.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  actionTypeE = sourceL.actionTypeE;
  imageSectionTypeE = sourceL.imageSectionTypeE;
  groupIdMaskE = sourceL.groupIdMaskE;
  subBoundingBoxE = sourceL.subBoundingBoxE;
  widthE = sourceL.widthE;
  heightE = sourceL.heightE;
  objectSizeRatioE = sourceL.objectSizeRatioE;
  inImageIdE = sourceL.inImageIdE;
  inImageInfoIdE = sourceL.inImageInfoIdE;
  inGraphIdE = sourceL.inGraphIdE;
  inPoiClusterIdE = sourceL.inPoiClusterIdE;
  outImageIdE = sourceL.outImageIdE;
  outImageInfoIdE = sourceL.outImageInfoIdE;
  outGraphIdE = sourceL.outGraphIdE;
  outPoiClusterIdE = sourceL.outPoiClusterIdE;
  lockAspectRatioE = sourceL.lockAspectRatioE;
  srcWidthE = sourceL.srcWidthE;
  srcHeightE = sourceL.srcHeightE;
  cropOnlyE = sourceL.cropOnlyE;
  return *this;
}

// Starts at imageSectionTypeE and returns the first usable box. When falling back, an absent item
// or a degenerate box moves on to the next source; otherwise it throws. The image and the image
// information must be in the carrier, which region checks beforehand.
ets_FloatRect epi_CrpRszCnv::objectBox(double& scaleA) const {
  const eim_Image& imageL = dcrE.image(inImageIdE);
  // Both source sizes must be positive; if one is zero, the box of the item is used instead of a
  // window.
  const bool srcSizeL = srcWidthE > 0.0f && srcHeightE > 0.0f;
  // The source size is a fraction of the input image: 0.1 on a 200 × 160 image gives a window of
  // 20 × 16 pixels around the centre.
  auto windowAt = [&](const ets_Float2DVec& centerA) {
    return ets_FloatRect(centerA, static_cast<float>(imageL.width()) * srcWidthE,
                         static_cast<float>(imageL.height()) * srcHeightE);
  };
  const bool fallbackL = actionTypeE == epi_FALLBACK;
  epi_ImageSectionType typeL = imageSectionTypeE;
  // Each pass returns, throws or moves typeL one source further. The whole image returns without a
  // degeneracy test, so the loop ends.
  for (;;) {
    switch (typeL) {
      case epi_GRAPH_BOUNDING_BOX:
        if (dcrE.isId(inGraphIdE)) {
          const egp_SpatialGraph& graphL =
              static_cast<const epi_CommonDCR&>(dcrE).spatialGraph(inGraphIdE);
          // The mask chooses the nodes of the box only; the window sits at
          // the centre of all nodes.
          const ets_Float3DVec centerL = graphL.center();
          const ets_FloatRect boxL =
              srcSizeL ? windowAt(ets_Float2DVec(centerL.xE, centerL.yE))
                       : epi_subBox(graphL.boundingBox(groupIdMaskE), subBoundingBoxE);
          if (!crpRszDegenerate(boxL)) return boxL;
          if (!fallbackL) {
            throw ert_Error("%s: bounding box of selected graph is zero", crpRszSignature);
          }
        } else if (!fallbackL) {
          throw ert_Error("%s: input graph '%s' not found in data carrier", crpRszSignature,
                          epi_name(inGraphIdE));
        }
        // Reached only when falling back, since the branches above have otherwise returned or
        // thrown.
        typeL = epi_POI_BOUNDING_BOX;
        break;
      case epi_POI_BOUNDING_BOX:
        if (dcrE.isId(inPoiClusterIdE)) {
          const ege_Cluster2D& clusterL = ebs_assignable<ege_Cluster2D>(
              dcrE.get(inPoiClusterIdE), "void epi_CrpRszCnv::inProcess() const: ");
          const ets_FloatRect boxL = srcSizeL ? windowAt(clusterL.center())
                                              : epi_subBox(clusterL.boundingBox(), subBoundingBoxE);
          if (!crpRszDegenerate(boxL)) return boxL;
          if (!fallbackL) {
            throw ert_Error("%s: bounding box of selected poi is zero", crpRszSignature);
          }
        } else if (!fallbackL) {
          throw ert_Error("%s: input poi cluster '%s' not found in data carrier", crpRszSignature,
                          epi_name(inPoiClusterIdE));
        }
        typeL = epi_BOUNDING_BOX;
        break;
      // No isId test is needed here, because region has already refused a carrier without the
      // image information.
      case epi_BOUNDING_BOX: {
        const ets_FloatRect& infoBoxL =
            static_cast<const epi_CommonDCR&>(dcrE).imageInfo(inImageInfoIdE).boundingBoxE;
        const ets_FloatRect boxL =
            srcSizeL ? windowAt(infoBoxL.center()) : epi_subBox(infoBoxL, subBoundingBoxE);
        if (!crpRszDegenerate(boxL)) return boxL;
        if (!fallbackL) throw ert_Error("%s: bounding box of image info is zero", crpRszSignature);
        typeL = epi_WHOLE_IMAGE;
        break;
      }
      case epi_WHOLE_IMAGE: {
        // Replaces the enlargement that region passed in: the whole image has no surroundings to
        // add. This also holds for a window placed at the image centre.
        scaleA = 1.0;
        const ets_IntRect wholeL(0, 0, imageL.width(), imageL.height());
        if (srcSizeL) return windowAt(crpRszFloat(wholeL).center());
        return crpRszFloat(epi_subBox(wholeL, subBoundingBoxE));
      }
      // Reached only by the configured section type, as the fallback steps assign none but the
      // types handled above.
      default:
        throw ert_Error("%s: unhandled image section type '%s'", crpRszSignature, epi_name(typeL));
    }
  }
}

// Reads the carrier in dcrE, which must be set before the call. It changes no item, so it can be
// asked for the region without running the converter.
ets_FloatRect epi_CrpRszCnv::region() const {
  if (!dcrE.isId(inImageIdE)) {
    throw ert_Error("%s: input image '%s' not found in data carrier", crpRszSignature,
                    epi_name(inImageIdE));
  }
  if (!dcrE.isId(inImageInfoIdE)) {
    throw ert_Error("%s: input image info '%s' not found in data carrier", crpRszSignature,
                    epi_name(inImageInfoIdE));
  }
  // A sub box without extent in one direction would make any box degenerate, so it is refused
  // before a source is chosen.
  if (subBoundingBoxE.xMin() == subBoundingBoxE.xMax() ||
      subBoundingBoxE.yMin() == subBoundingBoxE.yMax()) {
    throw ert_Error("%s: sub bounding box is zero", crpRszSignature);
  }
  // The ratio is the share of the region that the object should fill: with 0.7, a box 70 pixels
  // wide gives a region 100 pixels wide. objectBox may reset the scale to 1.
  double scaleL = 1.0 / objectSizeRatioE;
  const ets_FloatRect boxL = objectBox(scaleL);
  ets_FloatRect regionL;
  // Takes only the centre of the box and ignores the scale. The corners are cut towards zero to
  // whole pixels, so the region has exactly the output size: centre (20.5, 10) with 64 × 64 starts
  // at trunc(-11.5) = -11 and -22 and ends at (53, 42).
  if (cropOnlyE) {
    const ets_Float2DVec centerL = boxL.center();
    const double x0L = std::trunc(static_cast<double>(centerL.xE) - widthE / 2.0);
    const double y0L = std::trunc(static_cast<double>(centerL.yE) - heightE / 2.0);
    regionL = ets_FloatRect(static_cast<float>(x0L), static_cast<float>(y0L),
                            static_cast<float>(x0L + widthE), static_cast<float>(y0L + heightE));
  } else {
    regionL = boxL.scaled(static_cast<float>(scaleL));
  }
  // Both sizes must be checked before the aspect step below, which divides by them.
  if (heightE < 1) {
    throw ert_Error("%s: heightE = %i is smaller or equal zero", crpRszSignature, heightE);
  }
  if (widthE < 1) {
    throw ert_Error("%s: widthE = %i is smaller or equal zero", crpRszSignature, widthE);
  }
  // A region without height is replaced by a 10 × 10 square at the same centre, so that the
  // resampling has something to cut; the width test below does the same.
  if (!(regionL.height() > 0.0f)) {
    ebs_printf("epi_CrpRszCnv::inProcess(): height of region of interest is zero");
    regionL = ets_FloatRect(regionL.center(), 10.0f, 10.0f);
  }
  if (!(regionL.width() > 0.0f)) regionL = ets_FloatRect(regionL.center(), 10.0f, 10.0f);
  // Compares the two aspect ratios by cross multiplication and then enlarges the side that is too
  // short, so the region never loses content. For 100 × 57.14 and an output of 128 × 128, aL is
  // 12800 and bL about 7314, so the height grows to 100. Equal products, as after a crop, leave
  // the region alone.
  if (lockAspectRatioE) {
    const double aL = static_cast<double>(heightE) * regionL.width();
    const double bL = static_cast<double>(widthE) * regionL.height();
    if (aL < bL) {
      regionL = ets_FloatRect(
          regionL.center(),
          static_cast<float>(widthE * static_cast<double>(regionL.height()) / heightE),
          regionL.height());
    } else if (aL > bL) {
      regionL = ets_FloatRect(
          regionL.center(), regionL.width(),
          static_cast<float>(static_cast<double>(regionL.width()) * heightE / widthE));
    }
  }
  return regionL;
}

void epi_CrpRszCnv::inProcess() const {
  // Must come before the first set, since region reads items that the outputs may replace.
  const ets_FloatRect regionL = region();
  // The integer rectangle must exist, and neither it nor the output may
  // size more memory than any image here needs. The region comes from a
  // graph or a model file: beyond the integer range its conversion would be
  // undefined, and a huge region or output would exhaust memory.
  const double limitL = 1073741824.0;
  // The limit is 2^30. The negated comparison also refuses NaN, which would pass a test for >=
  // limitL.
  for (float vL : {regionL.xMin(), regionL.yMin(), regionL.xMax(), regionL.yMax()}) {
    if (!(std::fabs(vL) < limitL)) {
      throw ert_Error("%s: region of interest exceeds the integer range", crpRszSignature);
    }
  }
  // The products are formed in double, because two large int32 sizes, such as 65536 × 65536, would
  // overflow before the comparison.
  if (static_cast<double>(regionL.width()) * regionL.height() > crpRszMaxPixels ||
      static_cast<double>(widthE) * heightE > crpRszMaxPixels) {
    throw ert_Error("%s: region of interest or output larger than %.0f pixels", crpRszSignature,
                    crpRszMaxPixels);
  }
  const eim_Image& inL = dcrE.image(inImageIdE);
  // From here on the integer section defines the mapping to output pixels; regionL serves for the
  // coverage test and the stored region.
  const ets_IntRect sectionL(regionL);
  const ets_FloatRect inRectL(0.0f, 0.0f, static_cast<float>(inL.width()),
                              static_cast<float>(inL.height()));
  // A copy, not a reference: with the default ids the set below replaces this very item, and its
  // box and polygon are still needed.
  const eim_ImageInfo infoL = static_cast<const epi_CommonDCR&>(dcrE).imageInfo(inImageInfoIdE);
  // The input image may be the output: take it before it is replaced.
  eim_ByteImage resultL;
  resultL.rescale(inL, sectionL, widthE, heightE);
  ets_FloatRect coveredL;
  // The part of the region that the input image covers. Mapped to output pixels, it separates real
  // content from the margin.
  coveredL.intersect(regionL, inRectL);
  if (coveredL.width() > 0.0f && coveredL.height() > 0.0f) {
    ets_FloatRect mappedL;
    mappedL.setRescaled(coveredL, sectionL, widthE, heightE);
    // When the covered part spans the whole output there is no margin, and the toning is skipped.
    const bool fullL = mappedL.xMin() <= 0.0f && mappedL.yMin() <= 0.0f &&
                       mappedL.xMax() >= static_cast<float>(widthE) &&
                       mappedL.yMax() >= static_cast<float>(heightE);
    if (!fullL) eim_ToneDownBckSpp().suppress(resultL, ets_IntPolygon(mappedL));
  }
  // With equal ids this replaces the input image, so inL must not be used after this line.
  static_cast<eim_ByteImage&>(dcrE.set(outImageIdE, eim_ByteImage::staticClassId())) = resultL;
  // Stored in input pixels and as the float region, not the rounded section.
  ets_FloatRectObj roiL;
  roiL.rectE = regionL;
  dcrE.set(epi_MAIN_ROI, roiL);
  if (outImageInfoIdE != epi_UNUSED) {
    eim_ImageInfo& outInfoL =
        static_cast<eim_ImageInfo&>(dcrE.set(outImageInfoIdE, eim_ImageInfo::staticClassId()));
    // Takes over the fields that do not depend on coordinates; the box and the polygon are then
    // recomputed from the saved information.
    outInfoL = infoL;
    outInfoL.boundingBoxE.setRescaled(infoL.boundingBoxE, sectionL, widthE, heightE);
    for (int32 i = 0; i < outInfoL.boundingPolygonE.sizeE; ++i) {
      ets_Float2DVec& pL = outInfoL.boundingPolygonE[i];
      // setRescaled works on rectangles, so the point is passed as a rectangle with both corners
      // on it, and one corner is taken back.
      ets_FloatRect pointL(pL, pL);
      pointL.setRescaled(pointL, sectionL, widthE, heightE);
      pL = pointL.vecMinE;
    }
  }
  // An absent graph is no error here, as the region may come from another source; the output graph
  // is then left as it is.
  if (outGraphIdE != epi_UNUSED && inGraphIdE != epi_UNUSED && dcrE.isId(inGraphIdE)) {
    const ebs_Object& itemL = dcrE.get(inGraphIdE);
    // The class is compared before the static cast, which checks nothing itself.
    if (itemL.classId().idE != egp_SpatialGraph::staticClassId().idE) {
      throw ert_Error("%s: input graph '%s' of type '%s' is not a spatial graph", crpRszSignature,
                      epi_name(inGraphIdE), itemL.classId().name());
    }
    // Copied because the output id may be the same as the input id, in which case set would
    // replace the source of the rescaling.
    const egp_SpatialGraph graphL(static_cast<const egp_SpatialGraph&>(itemL));
    auto& outGraphL =
        static_cast<egp_SpatialGraph&>(dcrE.set(outGraphIdE, egp_SpatialGraph::staticClassId()));
    outGraphL.rescale(graphL, sectionL, widthE, heightE);
  }
  if (outPoiClusterIdE != epi_UNUSED && inPoiClusterIdE != epi_UNUSED &&
      dcrE.isId(inPoiClusterIdE)) {
    // Copied for the same reason as the graph.
    const ege_Cluster2D clusterL = ebs_assignable<ege_Cluster2D>(
        dcrE.get(inPoiClusterIdE), "void epi_CrpRszCnv::inProcess() const: ");
    auto& outClusterL =
        static_cast<ege_Cluster2D&>(dcrE.set(outPoiClusterIdE, ege_Cluster2D::staticClassId()));
    // Uses the corners of the integer section, so the points land on the same output pixels as the
    // image content.
    outClusterL.rescale(clusterL, crpRszFloat(sectionL), static_cast<float>(widthE),
                        static_cast<float>(heightE));
  }
}

// The field order is part of the stored form and must match read. Labels appear in the text form
// only, where ids and types are written by name.
esm_OutStream& epi_CrpRszCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), crpRszCnvVersion, false);
  epi_writeNamed(outA, "action type =           ", actionTypeE);
  epi_writeNamed(outA, "image section type =    ", imageSectionTypeE);
  // The mask is written as its plain number, so its label and line ends are handled here by hand.
  if (outA.ascii()) {
    outA.write("group id mask =         ");
    outA.write(groupIdMaskE.valueE);
    outA.write("\nsub bounding box:\n");
  } else {
    outA.write(groupIdMaskE.valueE);
  }
  subBoundingBoxE.writeCorners(outA);
  if (outA.ascii()) outA.write("\n");
  evc_writeField(outA, "width =              ", widthE);
  evc_writeField(outA, "height =             ", heightE);
  evc_writeField(outA, "object size ratio =  ", objectSizeRatioE);
  epi_writeNamed(outA, "in image id =        ", inImageIdE);
  epi_writeNamed(outA, "in image info id =   ", inImageInfoIdE);
  epi_writeNamed(outA, "in graph id =        ", inGraphIdE);
  epi_writeNamed(outA, "in poi cluster id =  ", inPoiClusterIdE);
  epi_writeNamed(outA, "out image id =       ", outImageIdE);
  epi_writeNamed(outA, "out image info id =  ", outImageInfoIdE);
  epi_writeNamed(outA, "out graph id =       ", outGraphIdE);
  epi_writeNamed(outA, "out poi cluster id = ", outPoiClusterIdE);
  evc_writeField(outA, "lock aspect ratio =  ", lockAspectRatioE);
  evc_writeField(outA, "src width =  ", srcWidthE);
  evc_writeField(outA, "src height = ", srcHeightE);
  evc_writeField(outA, "crop only =          ", cropOnlyE);
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

esm_InStream& epi_CrpRszCnv::read(esm_InStream& inA) {
  // Reading into a copy keeps this converter unchanged if an error is thrown halfway. Fields that
  // an older form lacks keep the values this converter had before, apart from the aspect lock.
  epi_CrpRszCnv readL(*this);
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), crpRszCnvVersion, false);
  epi_readNamed(inA, "action type =", readL.actionTypeE);
  epi_readNamed(inA, "image section type =", readL.imageSectionTypeE);
  if (inA.ascii()) inA.check("group id mask =");
  inA.read(readL.groupIdMaskE.valueE);
  if (inA.ascii()) inA.check("sub bounding box:");
  readL.subBoundingBoxE.readCorners(inA);
  evc_readField(inA, "width =", readL.widthE);
  evc_readField(inA, "height =", readL.heightE);
  evc_readField(inA, "object size ratio =", readL.objectSizeRatioE);
  epi_readNamed(inA, "in image id =", readL.inImageIdE);
  epi_readNamed(inA, "in image info id =", readL.inImageInfoIdE);
  epi_readNamed(inA, "in graph id =", readL.inGraphIdE);
  // The cluster ids came with version 2.02 and stand between the older fields, so the test has to
  // sit at this point of the sequence.
  if (versionL > 201) epi_readNamed(inA, "in poi cluster id =", readL.inPoiClusterIdE);
  epi_readNamed(inA, "out image id =", readL.outImageIdE);
  epi_readNamed(inA, "out image info id =", readL.outImageInfoIdE);
  epi_readNamed(inA, "out graph id =", readL.outGraphIdE);
  if (versionL > 201) epi_readNamed(inA, "out poi cluster id =", readL.outPoiClusterIdE);
  // Forms before 2.01 do not store the lock; it is set to true whatever the converter held before.
  if (versionL >= 201) {
    evc_readField(inA, "lock aspect ratio =", readL.lockAspectRatioE);
  } else {
    readL.lockAspectRatioE = true;
  }
  // The source size exists from 2.03 on, whereas crop only, stored after it, already exists in
  // 2.02.
  if (versionL > 202) {
    evc_readField(inA, "src width =", readL.srcWidthE);
    evc_readField(inA, "src height =", readL.srcHeightE);
  }
  if (versionL > 201) evc_readField(inA, "crop only =", readL.cropOnlyE);
  // Reached only when the reads above have succeeded; the cast selects the assignment that copies
  // the module part and the fields together.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
