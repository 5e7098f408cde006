/*
 * Runs a tracking module on a graph whose nodes have first been shifted by predicted motion, and
 * learns the next prediction from the result. Each frame passes through inProcess(): the carrier
 * is checked, the incoming graph is saved and shifted, the tracker replaces the carrier, and new
 * momenta are taken from the difference between tracked and saved positions. What must last
 * between frames sits in stateE, which the const processing methods change. Momenta belong to
 * nodes by index, so node count and order must stay the same within a sequence; reset() starts a
 * new one.
 */
#include "tarsel_legacy/modules/processing/epi_motioncor.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_rawgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

// Written with each module; read() compares the stored number with 201, 202 and 203 to decide
// which fields to expect.
constexpr int32 motionCorVersion = 203;
constexpr const char* motionCorInitSignature = "void epi_MotionCor::initDCR() const";

// Compares node ids index by index, so ids 1, 2, 3 against 1, 3, 2 count as different. Edges are
// not compared.
bool motionCorSameTopology(const egp_SpatialGraph& aA, const egp_SpatialGraph& bA) {
  if (aA.size() != bA.size()) return false;
  for (int32 i = 0; i < aA.size(); ++i) {
    if (aA.spatialNode(i).idE != bA.spatialNode(i).idE) return false;
  }
  return true;
}

}  // namespace

const ebs_ClassId& epi_MotionCor::staticClassId() { return epi_classIdArr[0x11]; }

// Copies the settings but leaves stateE alone, so neither assignment nor read(), which ends here,
// carries over another module's sequence.
ebs_Object& epi_MotionCor::operator=(const ebs_Object& objectA) {
  const epi_MotionCor& sourceL = ebs_assignable<epi_MotionCor>(
      objectA, "ebs_Object& epi_MotionCor::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  inImageInfoIdE = sourceL.inImageInfoIdE;
  outImageInfoIdE = sourceL.outImageInfoIdE;
  inGraphIdE = sourceL.inGraphIdE;
  outGraphIdE = sourceL.outGraphIdE;
  selectGroupMaskE = sourceL.selectGroupMaskE;
  factorE = sourceL.factorE;
  useTimeStampsE = sourceL.useTimeStampsE;
  estimateCollectiveMotionE = sourceL.estimateCollectiveMotionE;
  processModuleE = sourceL.processModuleE;
  return *this;
}

bool epi_MotionCor::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

esm_OutStream& epi_MotionCor::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), motionCorVersion, false);
  epi_writeNamed(outA, "in image info id =           ", inImageInfoIdE);
  epi_writeNamed(outA, "out image info id =          ", outImageInfoIdE);
  epi_writeNamed(outA, "in graph id =                ", inGraphIdE);
  epi_writeNamed(outA, "out graph id =               ", outGraphIdE);
  evc_writeField(outA, "select group mask =          ", selectGroupMaskE);
  evc_writeField(outA, "factor =                     ", factorE);
  evc_writeField(outA, "use time stamps =            ", useTimeStampsE);
  evc_writeField(outA, "estimate collective motion = ", estimateCollectiveMotionE);
  if (outA.ascii()) outA.write("process module =             ");
  processModuleE.write(outA);
  if (outA.ascii()) outA.write("\n");
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

esm_InStream& epi_MotionCor::read(esm_InStream& inA) {
  // Fields go into a temporary first, so an exception halfway through leaves this module's
  // settings unchanged.
  epi_MotionCor readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), motionCorVersion, false);
  epi_readNamed(inA, "in image info id =", readL.inImageInfoIdE);
  epi_readNamed(inA, "out image info id =", readL.outImageInfoIdE);
  epi_readNamed(inA, "in graph id =", readL.inGraphIdE);
  epi_readNamed(inA, "out graph id =", readL.outGraphIdE);
  evc_readField(inA, "select group mask =", readL.selectGroupMaskE);
  // The value is dropped, but it must still be consumed or the factor would be read from the wrong
  // place.
  if (versionL < 203) {
    epi_MotionCorMode modeL = epi_STD_MOMENTUM;
    epi_readNamed(inA, "motion correction mode =", modeL);
  }
  evc_readField(inA, "factor =", readL.factorE);
  evc_readField(inA, "use time stamps =", readL.useTimeStampsE);
  if (versionL >= 201) {
    evc_readField(inA, "estimate collective motion =", readL.estimateCollectiveMotionE);
  }
  if (versionL < 202) {
    if (inA.ascii()) inA.check("process module");
    epi_readOldRef(inA, readL.processModuleE);
  } else {
    if (inA.ascii()) inA.check("process module =");
    readL.processModuleE.read(inA);
  }
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

void epi_MotionCor::collectivate() {
  // With no file name there is nothing to load, and that is not an error.
  if (processModuleE.ptrE.fileNameE.length() == 0) return;
  if (!processModuleE.ptrE.accessible(0)) {
    throw ert_Error("void epi_MotionCor::collectivate(): file '%s' not accessible",
                    processModuleE.ptrE.fileNameE.cStr());
  }
  processModuleE.ptrE.collectivate();
}

void epi_MotionCor::free() {
  processModuleE.ptrE.clear();
  stateE.free();
  stateE.reset();
}

// A failed load, an empty reference and an object that is no module all end in the same error,
// because an ert_Error from object() is turned into a null pointer first.
epi_Module& epi_MotionCor::processModule() const {
  ebs_Object* objectL = nullptr;
  try {
    objectL = const_cast<ebs_ObjectFRef&>(processModuleE).object();
  } catch (const ert_Error&) {
    objectL = nullptr;
  }
  auto* moduleL = objectL == nullptr ? nullptr : dynamic_cast<epi_Module*>(objectL);
  if (moduleL == nullptr) {
    throw ert_Error(
        "void epi_MotionCor::inProcess() const: cannot do motion correction, no tracking module "
        "accessible ");
  }
  return *moduleL;
}

void epi_MotionCor::checkCarrier() const {
  if (!dcrE.isId(inImageInfoIdE)) {
    throw ert_Error("%s: input image info '%s' not found in data carrier", motionCorInitSignature,
                    epi_name(inImageInfoIdE));
  }
  // A separate output info starts as a copy of the input info, so inProcess() later has an entry
  // to put the new outline into. The input's presence must be checked before this.
  if (outImageInfoIdE != inImageInfoIdE && outImageInfoIdE != epi_UNUSED) {
    dcrE.set(outImageInfoIdE, dcrE.imageInfo(inImageInfoIdE));
  }
  if (!dcrE.isId(inGraphIdE)) {
    throw ert_Error("%s: input graph '%s' not found in data carrier", motionCorInitSignature,
                    epi_name(inGraphIdE));
  }
  if (dynamic_cast<const egp_SpatialGraph*>(&dcrE.get(inGraphIdE)) == nullptr) {
    throw ert_Error("%s: cannot determine node positions from input RAW graph",
                    motionCorInitSignature);
  }
  if (outGraphIdE != inGraphIdE) {
    throw ert_Error("%s: cannot write result to graph object of type '%s'", motionCorInitSignature,
                    epi_name(outGraphIdE));
  }
}

void epi_MotionCor::applyMomenta() const {
  egp_SpatialGraph& graphL = dcrE.spatialGraph(inGraphIdE);
  // Saved before any node moves: updateMomenta() measures from these positions, so a momentum
  // covers the whole motion of the frame, prediction included, and not just the tracker's
  // correction to it.
  stateE.inSpatialGraphE = graphL;
  if (useTimeStampsE) {
    stateE.timeE = dcrE.imageInfo(inImageInfoIdE).acquisitionTimeE.secondsE;
  }
  // The first frame has nothing to compare with and the second only yields the first momenta, so
  // nodes are shifted from the third frame on.
  if (stateE.seqCountE <= 1) return;
  if (stateE.momentumArrE.sizeE != graphL.size()) {
    throw ert_Error(
        "epi_MotionCor::applyMomenta(): incoming graph has %d nodes, but size of stored momentum "
        "array is %d ",
        graphL.size(), stateE.momentumArrE.sizeE);
  }
  double kL = 1.0;
  // Rescales the momentum to the new frame interval. Frames at 0, 10 and 25 seconds give (25 - 10)
  // / (10 - 0) = 1.5. Times that are not strictly increasing keep the factor 1, which also rules
  // out a division by zero.
  if (useTimeStampsE && stateE.timeRE < stateE.timeQE && stateE.timeQE < stateE.timeE) {
    kL = (stateE.timeE - stateE.timeQE) / (stateE.timeQE - stateE.timeRE);
  }
  for (int32 i = 0; i < graphL.size(); ++i) {
    // Nodes outside the mask keep their incoming position, though updateMomenta() still measures
    // them and the collective fit includes them.
    if (!graphL.node(i)->groupsE.any(selectGroupMaskE.value())) continue;
    graphL.position(i) += stateE.momentumArrE.dataE[i] * static_cast<float>(kL);
  }
}

void epi_MotionCor::updateMomenta() const {
  const egp_SpatialGraph& graphL = dcrE.spatialGraph(inGraphIdE);
  const int32 nL = graphL.size();
  // Sized before the topology check: after a tracker changed the nodes the
  // next frame, which comes with the tracker's nodes, finds momenta to match.
  stateE.momentumArrE.size(nL);
  stateE.previousPositionsE.size(nL);
  if (stateE.seqCountE > 0) {
    if (!motionCorSameTopology(graphL, stateE.inSpatialGraphE)) {
      throw ert_Error("epi_MotionCor::updateMomenta(): graph in DCR has new topology ");
    }
    for (int32 i = 0; i < nL; ++i) {
      const ets_Float3DVec& beforeL = stateE.inSpatialGraphE.position(i);
      // With factor 0.9, a node that came in at x = 10 and was tracked to x = 14 gets a momentum
      // of 3.6, so the next shift is 3.6 before any time scaling.
      stateE.momentumArrE.dataE[i] = (graphL.position(i) - beforeL) * factorE;
      stateE.previousPositionsE.dataE[i] = beforeL;
    }
    if (estimateCollectiveMotionE) {
      epi_collectiveMotion(stateE.momentumArrE, stateE.previousPositionsE);
    }
  }
  // Shifts the time history by one frame; the order matters, since timeRE needs the old timeQE.
  // This runs only after the topology check has passed, so a rejected frame advances neither the
  // times nor the counter.
  stateE.timeRE = stateE.timeQE;
  stateE.timeQE = stateE.timeE;
  if (stateE.seqCountE <= 2) ++stateE.seqCountE;
}

// Centring positions and momenta on their means separates the shift from the linear part, which
// leaves one 2x2 system each for x and y. For positions (0,0), (2,0), (0,2), (2,2) with x momenta
// 0, 2, 0, 2, the mean is 1, sxx = syy = sxmx = 4 and sxy = 0, so a11 = 16 / 16 = 1 and node (2,0)
// gets 1 + 1 = 2 back. Every z becomes the mean z. Empty or unequal arrays leave the momenta
// untouched.
void epi_collectiveMotion(ets_Float3DVecArr& momentaA, const ets_Float3DVecArr& positionsA) {
  const int32 nL = momentaA.sizeE;
  if (nL == 0 || positionsA.sizeE != nL) return;
  ets_Float3DVec meanML(0, 0, 0), meanPL(0, 0, 0);
  for (int32 i = 0; i < nL; ++i) {
    meanML += momentaA.dataE[i];
    meanPL += positionsA.dataE[i];
  }
  meanML *= 1.0f / static_cast<float>(nL);
  meanPL *= 1.0f / static_cast<float>(nL);
  double sxx = 0, sxy = 0, syy = 0, sxmx = 0, symx = 0, sxmy = 0, symy = 0;
  for (int32 i = 0; i < nL; ++i) {
    const ets_Float3DVec mL = momentaA.dataE[i] - meanML;
    const ets_Float3DVec dL = positionsA.dataE[i] - meanPL;
    sxx += static_cast<double>(dL.xE) * dL.xE;
    sxy += static_cast<double>(dL.xE) * dL.yE;
    syy += static_cast<double>(dL.yE) * dL.yE;
    sxmx += static_cast<double>(dL.xE) * mL.xE;
    symx += static_cast<double>(dL.yE) * mL.xE;
    sxmy += static_cast<double>(dL.xE) * mL.yE;
    symy += static_cast<double>(dL.yE) * mL.yE;
  }
  const double detL = sxx * syy - sxy * sxy;
  // Collinear (or coincident) positions give no field: the mean momentum.
  double a11 = 0, a12 = 0, a21 = 0, a22 = 0;
  if (detL != 0.0) {
    a11 = (syy * sxmx - sxy * symx) / detL;
    a12 = (sxx * symx - sxy * sxmx) / detL;
    a21 = (syy * sxmy - sxy * symy) / detL;
    a22 = (sxx * symy - sxy * sxmy) / detL;
  }
  for (int32 i = 0; i < nL; ++i) {
    const ets_Float3DVec dL = positionsA.dataE[i] - meanPL;
    momentaA.dataE[i] = ets_Float3DVec(meanML.xE + static_cast<float>(a11 * dL.xE + a12 * dL.yE),
                                       meanML.yE + static_cast<float>(a21 * dL.xE + a22 * dL.yE),
                                       meanML.zE);
  }
}

void epi_MotionCor::inProcess() const {
  checkCarrier();
  applyMomenta();
  epi_Module& moduleL = processModule();
  moduleL.in(dcrE);
  dcrE = moduleL.out();
  // The carrier is now the tracker's output, so its entries must be checked again before
  // updateMomenta() uses the graph. This also renews the copy in a separate output info, which is
  // why the outline is written only afterwards.
  checkCarrier();
  updateMomenta();
  if (outImageInfoIdE == epi_UNUSED) return;
  const egp_SpatialGraph& graphL = dcrE.spatialGraph(inGraphIdE);
  eim_ImageInfo& infoL = dcrE.imageInfo(outImageInfoIdE);
  infoL.boundingBoxE = graphL.boundingBox();
  infoL.boundingPolygonE = graphL.convexHull();
}
