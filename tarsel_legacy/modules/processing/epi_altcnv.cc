/*
 * Computes a geometric map and applies it to a list of items in the shared container dcrE.
 * inProcess lets fit match a source item to a destination reference, surrounds the result with
 * optional maps before and after it, and publishes it. It then converts each listed source that is
 * present and stores the outcome under the id at the same position of the destination list. The
 * remaining methods copy, write and read the settings, in which the two id lists must keep equal
 * length.
 */
#include "tarsel_legacy/modules/processing/epi_altcnv.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

constexpr int32 altCnvVersion = 100;
// A stored pair count beyond this is refused before anything is sized.
constexpr int32 altCnvMaxPairs = 1 << 12;

// The nodes whose groups share a bit with the mask.
egp_SpatialGraph altCnvGroupGraph(const egp_SpatialGraph& graphA, ebs_Flags32 maskA) {
  egp_SpatialGraph subL;
  // The result is built node by node, so what belongs to the graph as a whole has to be carried
  // over by hand.
  subL.principalMatE = graphA.principalMatE;
  for (int32 i = 0; i < graphA.size(); ++i) {
    const egp_SpatialNode& nodeL = graphA.spatialNode(i);
    // Mask 6 keeps a node with group bits 2 and drops one with group bits 1; mask 0 leaves the
    // graph empty.
    if (!nodeL.groupsE.any(maskA.valueE)) continue;
    egp_SpatialNode& newL = static_cast<egp_SpatialNode&>(*subL.addNode());
    newL.idE = nodeL.idE;
    newL.groupsE = nodeL.groupsE;
    newL.positionE = nodeL.positionE;
  }
  return subL;
}

// The far corner is the full width and height, not the last pixel: a 640 x 480 image gives 0, 0 to
// 640, 480.
ets_FloatRect altCnvImageRect(const eim_Image& imageA) {
  return ets_FloatRect(0.0f, 0.0f, static_cast<float>(imageA.width()),
                       static_cast<float>(imageA.height()));
}

ets_Float2DVec altCnvMap2D(const ets_Float2DAlt& altA, const ets_Float2DVec& vecA) {
  return altA * vecA;
}

void altCnvWriteIds(esm_OutStream& outA, const std::vector<epi_DCRID>& idsA) {
  ebs_IntArr arrL;
  for (epi_DCRID idL : idsA) arrL.append(static_cast<int32>(idL));
  arrL.write(outA);
}

}  // namespace

// The result applies bA first and aA second. In one dimension, aA = 2x + 1 and bA = 3x + 4 give 6x
// + 9: x = 1 goes to 7 and then to 15.
ets_Float3DAlt epi_compose(const ets_Float3DAlt& aA, const ets_Float3DAlt& bA) {
  return ets_Float3DAlt(aA.matE * bA.vecE + aA.vecE, aA.matE * bA.matE);
}

const ebs_ClassId& epi_AltCnv::staticClassId() { return epi_classIdArr[0x1D]; }

// Copies the settings, not effAltE, which inProcess computes anew. The class check runs before the
// self test, since the comparison needs the converted reference.
ebs_Object& epi_AltCnv::operator=(const ebs_Object& objectA) {
  const epi_AltCnv& sourceL = ebs_assignable<epi_AltCnv>(
      objectA, "ebs_Object& epi_AltCnv::operator=( const ebs_Object& objectA ): ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  srcRefObjIdE = sourceL.srcRefObjIdE;
  dstRefObjRefE = sourceL.dstRefObjRefE;
  groupBfE = sourceL.groupBfE;
  altTypeE = sourceL.altTypeE;
  preAltRefE = sourceL.preAltRefE;
  postAltRefE = sourceL.postAltRefE;
  effAltIdE = sourceL.effAltIdE;
  srcIdsE = sourceL.srcIdsE;
  dstIdsE = sourceL.dstIdsE;
  widthE = sourceL.widthE;
  heightE = sourceL.heightE;
  return *this;
}

// Equality means the same class id; the settings take no part in it.
bool epi_AltCnv::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == classId().idE;
}

void epi_AltCnv::collectivate() {
  // Only a reference with a file name is passed on.
  if (dstRefObjRefE.ptrE.fileNameE.length() > 0) dstRefObjRefE.ptrE.collectivate();
}

// Finds the map from srcA to dstA for the configured altTypeE. Both objects are classified first,
// so an unsupported type throws before any fitting. The destination then decides: a rectangle
// takes the bounding box of whatever the source is, while graphs and clusters use points if the
// source has them and boxes otherwise.
ets_Float3DAlt epi_AltCnv::fit(const ebs_Object& srcA, const ebs_Object& dstA) const {
  const auto* dstRectL = dynamic_cast<const ets_FloatRect*>(&dstA);
  const auto* dstGraphL = dynamic_cast<const egp_SpatialGraph*>(&dstA);
  const auto* dstClusterL = dynamic_cast<const ege_Cluster2D*>(&dstA);
  if (dstRectL == nullptr && dstGraphL == nullptr && dstClusterL == nullptr) {
    throw ert_Error("inProcess(): dstRefObjRefE references unhandled object '%s'",
                    dstA.classId().name());
  }
  const auto* infoL = dynamic_cast<const eim_ImageInfo*>(&srcA);
  const auto* imageL = dynamic_cast<const eim_Image*>(&srcA);
  const auto* clusterL = dynamic_cast<const ege_Cluster2D*>(&srcA);
  const auto* graphL = dynamic_cast<const egp_SpatialGraph*>(&srcA);
  if (infoL == nullptr && imageL == nullptr && clusterL == nullptr && graphL == nullptr) {
    throw ert_Error(
        "inProcess(): srcRefObjIdE '%s' refers to object '%s' which is not comparable to object "
        "of dstRefObjRefE '%s'",
        epi_name(srcRefObjIdE), srcA.classId().name(), dstA.classId().name());
  }
  // Boxes go through the rectangle fit, point sets through the clusters'.
  ets_FloatRect srcBoxL;
  ege_Cluster2D srcPointsL;
  const bool boxSourceL = infoL != nullptr || imageL != nullptr;
  if (infoL != nullptr) srcBoxL = infoL->boundingBoxE;
  if (imageL != nullptr) srcBoxL = altCnvImageRect(*imageL);
  if (clusterL != nullptr) {
    srcPointsL = *clusterL;
    // Points keep their box as well, because a rectangle as destination can be matched only with a
    // box.
    srcBoxL = clusterL->boundingBox();
  }
  egp_SpatialGraph srcGroupL;
  if (graphL != nullptr) {
    // The group mask restricts graphs on both the source and the destination side; clusters take
    // part with all their points.
    srcGroupL = altCnvGroupGraph(*graphL, groupBfE);
    srcPointsL = srcGroupL.cluster2D();
    srcBoxL = srcGroupL.boundingBox();
  }
  if (dstRectL != nullptr) return ets_Float3DAlt(srcBoxL.alt(*dstRectL, altTypeE));
  if (dstGraphL != nullptr) {
    const egp_SpatialGraph dstGroupL = altCnvGroupGraph(*dstGraphL, groupBfE);
    if (boxSourceL) return ets_Float3DAlt(srcBoxL.alt(dstGroupL.boundingBox(), altTypeE));
    // Two graphs are fitted as graphs; only a cluster as source reduces the destination graph to
    // its points.
    if (graphL != nullptr) return ets_Float3DAlt(egp_float2DAlt(srcGroupL, dstGroupL, altTypeE));
    return ets_Float3DAlt(srcPointsL.alt(dstGroupL.cluster2D(), altTypeE));
  }
  if (boxSourceL) return ets_Float3DAlt(srcBoxL.alt(dstClusterL->boundingBox(), altTypeE));
  return ets_Float3DAlt(srcPointsL.alt(*dstClusterL, altTypeE));
}

// Runs in three stages: build the map, publish it, convert the listed items. The method is const,
// yet it updates effAltE and the items of dcrE.
void epi_AltCnv::inProcess() const {
  ets_Float3DAlt altL;
  altL.setIdentity();
  // A file name counts as set even before its object is loaded; object() below must then deliver
  // it or the call fails.
  const bool dstSetL = dstRefObjRefE.ptrE.objectE || dstRefObjRefE.ptrE.fileNameE.length() > 0;
  // With no source item or no destination the identity stays, and the maps before and after it
  // still apply.
  if (dcrE.isId(srcRefObjIdE) && dstSetL) {
    const ebs_Object* dstL = dstRefObjRefE.object();
    if (dstL == nullptr) {
      throw ert_Error("inProcess(): destination reference '%s' not accessible",
                      dstRefObjRefE.ptrE.fileNameE.cStr());
    }
    altL = fit(dcrE.get(srcRefObjIdE), *dstL);
  }
  if (!preAltRefE.empty()) {
    // The right-hand map acts first, so after both steps a point x becomes post(fit(pre(x))).
    // Swapping the arguments would apply the outer maps in the wrong order.
    altL = epi_compose(
        altL, ebs_assignable<ets_Float3DAlt>(*preAltRefE.ptrE, "inProcess(): pre alt ref: "));
  }
  if (!postAltRefE.empty()) {
    altL = epi_compose(
        ebs_assignable<ets_Float3DAlt>(*postAltRefE.ptrE, "inProcess(): post alt ref: "), altL);
  }
  effAltE = altL;
  // epi_UNUSED as id means that the map is not put into dcrE.
  if (effAltIdE != epi_UNUSED) dcrE.set(effAltIdE, altL);
  // Images, clusters and image infos live in the plane and take this 2D part; graphs are mapped
  // with the full 3D form.
  const ets_Float2DAlt alt2L = altL.alt2D();
  egp_SpatialGraph* convertedGraphL = nullptr;
  eim_ImageInfo* convertedInfoL = nullptr;
  for (size_t i = 0; i < srcIdsE.size(); ++i) {
    // An absent source is skipped without an error, and its destination is not touched.
    if (!dcrE.isId(srcIdsE[i])) continue;
    // Kept alive while the destination item replaces it.
    const ebs_ObjectPtr srcPtrL = dcrE.items().ptr(static_cast<int32>(srcIdsE[i]));
    const ebs_Object& srcL = *srcPtrL;
    if (const auto* imageL = dynamic_cast<const eim_Image*>(&srcL)) {
      // Output sizes outside 1 to 2^26 pixels are refused, where the stored
      // size would be handed to the warp as it stands: no pixels, a negative
      // size or one that exhausts memory.
      if (widthE < 1 || heightE < 1 || static_cast<double>(widthE) * heightE > (1 << 26)) {
        throw ert_Error("inProcess(): output size %i x %i out of range", widthE, heightE);
      }
      auto& dstL = static_cast<eim_Image&>(dcrE.set(dstIdsE[i], srcL.classId()));
      // If the container hands back the source object itself, warping in place would read pixels
      // already overwritten, so a clone serves as input.
      if (&dstL == imageL) {
        const ebs_ObjectPtr copyL = srcL.clone();
        dstL.warp(static_cast<const eim_Image&>(*copyL), alt2L, widthE, heightE);
      } else {
        dstL.warp(*imageL, alt2L, widthE, heightE);
      }
    } else if (const auto* graphL = dynamic_cast<const egp_SpatialGraph*>(&srcL)) {
      // Copied before dcrE.set, which may return or replace this very object when both ids are
      // equal. The cluster and info branches do the same.
      const egp_SpatialGraph copyL(*graphL);
      auto& dstL = static_cast<egp_SpatialGraph&>(dcrE.set(dstIdsE[i], srcL.classId()));
      dstL = copyL;
      dstL.mapNodes(altL);
      // Remembered for the step after the loop; with several graphs in the list the last one
      // counts.
      convertedGraphL = &dstL;
    } else if (const auto* clusterL = dynamic_cast<const ege_Cluster2D*>(&srcL)) {
      const ege_Cluster2D copyL(*clusterL);
      auto& dstL = static_cast<ege_Cluster2D&>(dcrE.set(dstIdsE[i], srcL.classId()));
      dstL = copyL;
      dstL.map(alt2L);
    } else if (const auto* infoL = dynamic_cast<const eim_ImageInfo*>(&srcL)) {
      const eim_ImageInfo copyL(*infoL);
      auto& dstL = static_cast<eim_ImageInfo&>(dcrE.set(dstIdsE[i], srcL.classId()));
      dstL = copyL;
      dstL.boundingBoxE.vecMinE = altCnvMap2D(alt2L, copyL.boundingBoxE.vecMinE);
      dstL.boundingBoxE.vecMaxE = altCnvMap2D(alt2L, copyL.boundingBoxE.vecMaxE);
      // The assignment above gave both polygons the same number of points, so one index serves the
      // two.
      for (int32 k = 0; k < dstL.boundingPolygonE.sizeE; ++k) {
        dstL.boundingPolygonE[k] = altCnvMap2D(alt2L, copyL.boundingPolygonE[k]);
      }
      convertedInfoL = &dstL;
    } else {
      throw ert_Error("inProcess(): object of id '%s' is '%s' and cannot be converted",
                      epi_name(srcIdsE[i]), srcL.classId().name());
    }
  }
  // Box and outline are taken anew from the mapped graph and replace the ones mapped point by
  // point. This waits until the loop is over, so it does not matter whether graph or info came
  // first in the list.
  if (convertedGraphL != nullptr && convertedInfoL != nullptr) {
    convertedInfoL->boundingBoxE = convertedGraphL->boundingBox();
    convertedInfoL->boundingPolygonE = convertedGraphL->convexHull();
  }
}

esm_OutStream& epi_AltCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), altCnvVersion, false);
  epi_writeNamed(outA, "src ref obj id =  ", srcRefObjIdE);
  if (outA.ascii()) outA.write("dst ref obj ref = ");
  dstRefObjRefE.write(outA);
  if (outA.ascii()) outA.write("\n");
  evc_writeField(outA, "group bf =        ", groupBfE);
  if (outA.ascii()) {
    outA.write("alt type =        ");
    outA.write(ets_string(altTypeE).cStr());
    outA.write("\n");
  } else {
    // Binary holds the enumerator's number, text its name, so renumbering ets_AltType would change
    // the meaning of stored binary data.
    outA.write(static_cast<int32>(altTypeE));
  }
  evc_writeField(outA, "pre alt ref =     ", preAltRefE);
  evc_writeField(outA, "post alt ref =    ", postAltRefE);
  epi_writeNamed(outA, "eff alt id =      ", effAltIdE);
  if (outA.ascii()) {
    outA.write("transform following objects:\n");
    // Text pairs the ids line by line up to an end marker; binary stores two arrays, matched by
    // index.
    for (size_t i = 0; i < srcIdsE.size(); ++i) {
      outA.write(epi_name(srcIdsE[i]));
      outA.write(" to ");
      outA.write(epi_name(dstIdsE[i]));
      outA.write("\n");
    }
    outA.write("end_of_list\n");
  } else {
    altCnvWriteIds(outA, srcIdsE);
    altCnvWriteIds(outA, dstIdsE);
  }
  evc_writeField(outA, "width =           ", widthE);
  evc_writeField(outA, "height =          ", heightE);
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

// Reads the fields in the order of write into a local object, so that a failure part of the way
// leaves this one unchanged.
esm_InStream& epi_AltCnv::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& epi_AltCnv::read( esm_InStream& inA )";
  epi_AltCnv readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), altCnvVersion, false);
  epi_readNamed(inA, "src ref obj id =", readL.srcRefObjIdE);
  if (inA.ascii()) inA.check("dst ref obj ref =");
  readL.dstRefObjRefE.read(inA);
  evc_readField(inA, "group bf =", readL.groupBfE);
  if (inA.ascii()) {
    inA.check("alt type =");
    ebs_String nameL;
    nameL.readWord(inA);
    readL.altTypeE = ets_altType(nameL);
  } else {
    int32 typeL = 0;
    inA.read(typeL);
    // The number is turned into its name and back, so both forms get their value from ets_altType.
    readL.altTypeE = ets_altType(ets_string(static_cast<ets_AltType>(typeL)));
  }
  evc_readField(inA, "pre alt ref =", readL.preAltRefE);
  evc_readField(inA, "post alt ref =", readL.postAltRefE);
  epi_readNamed(inA, "eff alt id =", readL.effAltIdE);
  if (inA.ascii()) {
    inA.check("transform following objects:");
    while (!inA.lookAhead("end_of_list")) {
      // Stops a list whose end marker is missing. The marker is looked for first, so exactly 4096
      // pairs followed by it are accepted.
      if (inA.eof() || readL.srcIdsE.size() >= static_cast<size_t>(altCnvMaxPairs)) {
        throw ert_Error("%s: 'end_of_list' expected", signatureL);
      }
      epi_DCRID srcL = epi_UNUSED, dstL = epi_UNUSED;
      inA >> srcL;
      inA.check("to");
      inA >> dstL;
      readL.srcIdsE.push_back(srcL);
      readL.dstIdsE.push_back(dstL);
    }
    inA.check("end_of_list");
  } else {
    ebs_IntArr srcL, dstL;
    srcL.read(inA);
    dstL.read(inA);
    // Unequal arrays would leave ids without a partner, and inProcess indexes both lists with one
    // counter.
    if (srcL.sizeE != dstL.sizeE || srcL.sizeE > altCnvMaxPairs) {
      throw ert_Error("%s: %i source and %i destination ids", signatureL, srcL.sizeE, dstL.sizeE);
    }
    for (int32 i = 0; i < srcL.sizeE; ++i) {
      readL.srcIdsE.push_back(static_cast<epi_DCRID>(srcL[i]));
      readL.dstIdsE.push_back(static_cast<epi_DCRID>(dstL[i]));
    }
  }
  evc_readField(inA, "width =", readL.widthE);
  evc_readField(inA, "height =", readL.heightE);
  // The cast leads to the overload that copies the settings member by member.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
