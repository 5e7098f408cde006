/*
 * Replaces a graph in the data carrier with an output template moved to where the input graph
 * lies. Processing resolves both configured graphs through one checking helper, copies the input,
 * clears the output slot and fills it by one of two transforms, chosen by node count. If the
 * carrier has the image info, its box and polygon are renewed from the result. The remaining
 * methods copy, store and load the settings, including an older stored form of the two references.
 */
#include "tarsel_legacy/modules/processing/epi_spcgrpcnv.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

constexpr int32 spcGrpCnvVersion = 201;
constexpr const char* spcGrpCnvSignature = "void epi_SpcGrpCnv::inProcess() const";

// The spatial graph behind |refA|; |whatA| names it in the errors.
const egp_SpatialGraph& spcGrpCnvGraph(ebs_ObjectFRef& refA, const char* whatA) {
  const ebs_Object* objectL = nullptr;
  // A reference that throws while it is resolved and one that yields no object end in the same
  // error below, which names the graph; the text of the caught error is dropped.
  try {
    objectL = refA.object();
  } catch (const ert_Error&) {
    objectL = nullptr;
  }
  if (objectL == nullptr) throw ert_Error("%s: cannot access %s", spcGrpCnvSignature, whatA);
  // The ids have to be identical, so a derived class with an id of its own is refused too.
  if (objectL->classId().idE != egp_SpatialGraph::staticClassId().idE) {
    throw ert_Error("%s: %s ( type '%s' ) has to be a spatial graph", spcGrpCnvSignature, whatA,
                    objectL->classId().name());
  }
  return static_cast<const egp_SpatialGraph&>(*objectL);
}

void spcGrpCnvCollectivate(ebs_ObjectFRef& refA) {
  // Without a file name the reference is left exactly as it is.
  if (refA.ptrE.fileNameE.length() == 0) return;
  refA.ptrE.collectivate();
}

}  // namespace

const ebs_ClassId& epi_SpcGrpCnv::staticClassId() { return epi_classIdArr[0x16]; }

ebs_Object& epi_SpcGrpCnv::operator=(const ebs_Object& objectA) {
  const epi_SpcGrpCnv& sourceL = ebs_assignable<epi_SpcGrpCnv>(
      objectA, "ebs_Object& epi_SpcGrpCnv::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  inSpatialGraphIdE = sourceL.inSpatialGraphIdE;
  outSpatialGraphIdE = sourceL.outSpatialGraphIdE;
  outImageInfoIdE = sourceL.outImageInfoIdE;
  inputReferenceGraphE = sourceL.inputReferenceGraphE;
  outputGraphE = sourceL.outputGraphE;
  return *this;
}

bool epi_SpcGrpCnv::operator==(const ebs_Object& objectA) const {
  // Same class id means equal; the ids and graphs configured in the two converters are not
  // compared.
  return objectA.classId().idE == staticClassId().idE;
}

void epi_SpcGrpCnv::collectivate() {
  spcGrpCnvCollectivate(inputReferenceGraphE);
  spcGrpCnvCollectivate(outputGraphE);
}

void epi_SpcGrpCnv::inProcess() const {
  if (!dcrE.isId(inSpatialGraphIdE)) {
    throw ert_Error("%s: input graph '%s' not found in data carrier", spcGrpCnvSignature,
                    epi_name(inSpatialGraphIdE));
  }
  // Both graphs are resolved before the carrier is changed, so an inaccessible or wrongly typed
  // one throws while the old output is still present.
  const egp_SpatialGraph& templateL = spcGrpCnvGraph(outputGraphE, "output graph");
  const egp_SpatialGraph& referenceL =
      spcGrpCnvGraph(inputReferenceGraphE, "input reference graph");
  // This has to be a copy: by default the input and output ids are the same, and the removal below
  // would then take away the graph that the transform still needs.
  const egp_SpatialGraph inL(dcrE.spatialGraph(inSpatialGraphIdE));
  dcrE.remove(outSpatialGraphIdE);
  auto& outL = static_cast<egp_SpatialGraph&>(
      dcrE.set(outSpatialGraphIdE, egp_SpatialGraph::staticClassId()));
  // Equal node counts are taken to mean the same layout. With 48 nodes in both graphs the warp is
  // used; with 48 against 9 the template is copied and mapped as a whole.
  if (templateL.size() == referenceL.size()) {
    outL.warpSimilarXY(templateL, referenceL, inL);
  } else {
    // A template of another layout than the reference: every node goes by
    // the similarity fitted on the reference nodes.
    outL = templateL;
    outL.map(egp_float2DAlt(referenceL, inL, ets_RIGID));
  }
  // Taken from the input in both branches, replacing what the warp or the template copy left
  // there.
  outL.principalMatE = inL.principalMatE;
  // A missing image info is not an error and none is created for it.
  if (dcrE.isId(outImageInfoIdE)) {
    eim_ImageInfo& infoL = dcrE.imageInfo(outImageInfoIdE);
    infoL.boundingBoxE = outL.boundingBox();
    infoL.boundingPolygonE = outL.convexHull();
  }
}

esm_OutStream& epi_SpcGrpCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), spcGrpCnvVersion, false);
  epi_writeNamed(outA, "in spatial graph id =   ", inSpatialGraphIdE);
  epi_writeNamed(outA, "out spatial graph id =  ", outSpatialGraphIdE);
  epi_writeNamed(outA, "out image info id =     ", outImageInfoIdE);
  evc_writeField(outA, "input reference graph = ", inputReferenceGraphE);
  evc_writeField(outA, "output graph =          ", outputGraphE);
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

esm_InStream& epi_SpcGrpCnv::read(esm_InStream& inA) {
  // Everything goes into a scratch converter that is assigned at the end, so a throw part way
  // leaves the current settings unchanged.
  epi_SpcGrpCnv readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), spcGrpCnvVersion, false);
  epi_readNamed(inA, "in spatial graph id =", readL.inSpatialGraphIdE);
  epi_readNamed(inA, "out spatial graph id =", readL.outSpatialGraphIdE);
  epi_readNamed(inA, "out image info id =", readL.outImageInfoIdE);
  // Version 200 takes this branch, 201 the other. In the older form the label is checked
  // separately, and only in text streams.
  if (versionL <= 200) {
    if (inA.ascii()) inA.check("input reference graph");
    epi_readOldRef(inA, readL.inputReferenceGraphE);
    if (inA.ascii()) inA.check("output graph");
    epi_readOldRef(inA, readL.outputGraphE);
  } else {
    evc_readField(inA, "input reference graph =", readL.inputReferenceGraphE);
    evc_readField(inA, "output graph =", readL.outputGraphE);
  }
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
