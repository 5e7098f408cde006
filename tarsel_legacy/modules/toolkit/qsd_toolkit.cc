/*
 * Wraps the processing classes for callers of the toolkit. A qsd_DCR owns an epi_CommonDCR
 * carrier: putImage fills its images, run hands it to a module, and the module's out returns the
 * result in a new qsd_DCR. A qsd_GeneralModule has to read a module from a file before in, out or
 * execute can work. Where a method calls the inner classes in a try block, it turns their
 * ert_Error into a qsd_Error with the public signature in front.
 */
#include "tarsel_legacy/modules/toolkit/qsd_toolkit.h"

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

namespace {

constexpr const char* toolkitPutImageSignature =
    "void qsd_DCR::putImage( const void* bufferPtrA, uint32 widthA, uint32 heightA, "
    "qsd_ImageType typeA )";
constexpr const char* toolkitPoseSignature =
    "bool qsd_DCR::getPoseAngles( float* tiltPtrA, float* panPtrA, float* rollPtrA ) const";
constexpr const char* toolkitColorHelp =
    "This module requires a color image.\nUse function qsd_DCR::readImage or qsd_DCR::putImage "
    "with type qsd_RGB_BYTE.\nIf your original image is monochrome, pass same values as RGB.\n";

// The carrier of |dcrA|; a qsd_DCR without one throws.
epi_CommonDCR& toolkitCarrier(const qsd_DCR& dcrA) {
  // Call this inside the try block, so that the calling method can put its own signature before
  // this plain text. The carrier comes back writable even from a const qsd_DCR, since it is held
  // by pointer.
  if (dcrA.dcrPtrE == nullptr) throw ert_Error("the carrier is not usable");
  return *dcrA.dcrPtrE;
}

}  // namespace

qsd_Error::qsd_Error(const qsd_Error& errorA) : ert_Error() { ert_Error::operator=(errorA); }

// formatA is read as a printf format, so foreign text such as a file name or an inner error
// belongs in a %s argument; a percent sign in it would otherwise start a conversion.
qsd_Error::qsd_Error(const char* formatA, ...) {
  va_list argsA;
  va_start(argsA, formatA);
  format(formatA, argsA);
  va_end(argsA);
}

qsd_Error& qsd_Error::operator=(const qsd_Error& errorA) {
  ert_Error::operator=(errorA);
  return *this;
}

const char* qsd_Error::className() const { return "qsd_Error"; }

qsd_DCR::qsd_DCR() : dcrPtrE(new epi_CommonDCR) {}

qsd_DCR::qsd_DCR(const epi_CommonDCR& dcrA) : dcrPtrE(new epi_CommonDCR) { *dcrPtrE = dcrA; }

// The copy gets a carrier of its own, a default one if the source has none.
qsd_DCR::qsd_DCR(const qsd_DCR& dcrA) : dcrPtrE(new epi_CommonDCR) {
  if (dcrA.dcrPtrE != nullptr) *dcrPtrE = *dcrA.dcrPtrE;
}

qsd_DCR::~qsd_DCR() { delete dcrPtrE; }

qsd_DCR& qsd_DCR::operator=(const epi_CommonDCR& dcrA) {
  if (dcrPtrE == nullptr) dcrPtrE = new epi_CommonDCR;
  // The argument may be this object's own carrier, for which there is nothing to copy.
  if (dcrPtrE != &dcrA) *dcrPtrE = dcrA;
  return *this;
}

qsd_DCR& qsd_DCR::operator=(const qsd_DCR& dcrA) {
  // A source without a carrier leaves the target unchanged and does not clear it.
  if (&dcrA == this || dcrA.dcrPtrE == nullptr) return *this;
  return operator=(*dcrA.dcrPtrE);
}

// Grey input is copied as it stands; RGB input is split pixel by pixel into the grey image and the
// UV image. Rows are expected to follow each other without padding.
void qsd_DCR::putImage(const void* bufferPtrA, uint32 widthA, uint32 heightA,
                       qsd_ImageType typeA) {
  if (typeA != qsd_GRAY_BYTE && typeA != qsd_RGB_BYTE) {
    throw qsd_Error("%s:\ninvalid type value '%i'", toolkitPutImageSignature,
                    static_cast<int>(typeA));
  }
  // A width or height of 0 is an image without pixels: it is sized, nothing
  // is copied, and it is approved, as the image classes hold such images.
  // The design reads the buffer and sizes the images without further
  // checks; two refusals stand before anything changes, both where it would
  // read or write out of bounds: a null buffer with pixels to read, and a
  // size beyond the int32 sizes and pixel counts the images hold.
  const uint64 pixelsL = uint64{widthA} * heightA;
  if (pixelsL > 0 && bufferPtrA == nullptr) {
    throw qsd_Error("%s:\nbuffer is null", toolkitPutImageSignature);
  }
  const uint64 bytesL = pixelsL * (typeA == qsd_RGB_BYTE ? 3 : 1);
  // The sides are tested on their own because the 64-bit byte count can wrap for larger ones; with
  // both within int32, three times their product still fits. The test also catches 3000000000 x 0,
  // which has no pixels. For 30000 x 30000, grey needs 900000000 bytes and passes, while RGB needs
  // 2700000000 and is refused.
  if (widthA > uint32{INT32_MAX} || heightA > uint32{INT32_MAX} || bytesL > uint64{INT32_MAX}) {
    throw qsd_Error("%s:\n%s", toolkitPutImageSignature,
                    (std::string("image size ") + std::to_string(widthA) + " x " +
                     std::to_string(heightA) + " is too large")
                        .c_str());
  }
  try {
    epi_CommonDCR& dcrL = toolkitCarrier(*this);
    const auto* fromL = static_cast<const uint8*>(bufferPtrA);
    const int32 widthL = static_cast<int32>(widthA);
    const int32 heightL = static_cast<int32>(heightA);
    // The cast is unchecked and relies on set returning an object of the class passed to it.
    auto& greyL =
        static_cast<eim_ByteImage&>(dcrL.set(epi_MAIN_BYTE_IMAGE, eim_ByteImage::staticClassId()));
    if (typeA == qsd_GRAY_BYTE) {
      // Drops the UV image of an earlier colour call, which would not belong to the new grey
      // pixels.
      dcrL.remove(epi_MAIN_UV_IMAGE);
      greyL.size(widthL, heightL);
      // Without pixels the buffer may be null, and memcpy must not be given a null pointer even
      // for 0 bytes.
      if (pixelsL > 0) std::memcpy(greyL.pixels(), fromL, pixelsL);
    } else {
      auto& uvL = static_cast<eim_UVByteImage&>(
          dcrL.set(epi_MAIN_UV_IMAGE, eim_UVByteImage::staticClassId()));
      greyL.size(widthL, heightL);
      uvL.size(widthL, heightL);
      uint8* yL = greyL.pixels();
      eim_UVByte* toUvL = uvL.pixels();
      // The source advances three bytes for each pixel, while i counts whole pixels in both target
      // images.
      for (uint64 i = 0; i < pixelsL; ++i, fromL += 3) {
        uint8 pairL[2];
        qsd_rgbToYuv(fromL, yL + i, pairL);
        toUvL[i].uE = pairL[0];
        toUvL[i].vE = pairL[1];
      }
    }
    // Comes last, so a throw on the way skips it.
    dcrL.approved(true);
  } catch (const ert_Error& errorA) {
    throw qsd_Error("%s:\n%s", toolkitPutImageSignature, errorA.text());
  }
}

float qsd_DCR::confidence() const {
  try {
    return toolkitCarrier(*this).confidence();
  } catch (const ert_Error& errorA) {
    throw qsd_Error("float qsd_DCR::confidence() const:\n%s", errorA.text());
  }
}

bool qsd_DCR::approved() const {
  try {
    return toolkitCarrier(*this).approved();
  } catch (const ert_Error& errorA) {
    throw qsd_Error("bool qsd_DCR::approved() const:\n%s", errorA.text());
  }
}

void qsd_DCR::approved(bool approvedA) {
  try {
    toolkitCarrier(*this).approved(approvedA);
  } catch (const ert_Error& errorA) {
    throw qsd_Error("void qsd_DCR::approved( bool approvedA ):\n%s", errorA.text());
  }
}

void qsd_DCR::imageID(int32 imageIDA) {
  try {
    toolkitCarrier(*this).imageID(imageIDA);
  } catch (const ert_Error& errorA) {
    throw qsd_Error("void qsd_DCR::imageID( int32 imageIDA ):\n%s", errorA.text());
  }
}

// Returns false and leaves the outputs untouched when there is no toolkit graph or the node is not
// in it. A null output pointer skips that coordinate.
bool qsd_DCR::getNodePosition(int32 nodeIdA, float* xPtrA, float* yPtrA, float* zPtrA) const {
  try {
    const epi_CommonDCR& dcrL = toolkitCarrier(*this);
    if (!dcrL.isId(epi_TOOLKIT_GRAPH)) return false;
    const egp_SpatialGraph& graphL = dcrL.spatialGraph(epi_TOOLKIT_GRAPH);
    const int32 indexL = graphL.nodeIndex(nodeIdA);
    if (indexL < 0 || indexL >= graphL.size()) return false;
    const ets_Float3DVec& positionL = graphL.position(indexL);
    if (xPtrA != nullptr) *xPtrA = positionL.xE;
    if (yPtrA != nullptr) *yPtrA = positionL.yE;
    if (zPtrA != nullptr) *zPtrA = positionL.zE;
    return true;
  } catch (const ert_Error& errorA) {
    throw qsd_Error(
        "bool qsd_DCR::getNodePosition( int32 nodeIdA, float* xPtrA, float* yPtrA, float* zPtrA ) "
        "const:\n%s",
        errorA.text());
  }
}

// A stored pose takes precedence; the main spatial graph is used only when there is none. With
// neither the result is false and the outputs keep their values.
bool qsd_DCR::getPoseAngles(float* tiltPtrA, float* panPtrA, float* rollPtrA) const {
  try {
    const epi_CommonDCR& dcrL = toolkitCarrier(*this);
    float poseL[3];
    if (dcrL.isId(epi_POSE_INFO)) {
      ebs_FloatArr arrL;
      arrL = dcrL.get(epi_POSE_INFO);
      // A stored array that is too short ends the search; the graph is not tried in its place.
      if (arrL.size() < 3) return false;
      for (int32 i = 0; i < 3; ++i) poseL[i] = arrL[i];
    } else if (dcrL.isId(epi_MAIN_SPATIAL_GRAPH)) {
      const ets_Float3DVec vecL =
          vde_poseVec(dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).principalMatE,
                      vde_EULER_ROLL_TILT_PAN);
      // The components go into the slots for tilt, pan and roll, the order in which the stored
      // array is read too.
      poseL[0] = vecL.xE;
      poseL[1] = vecL.yE;
      poseL[2] = vecL.zE;
    } else {
      return false;
    }
    if (tiltPtrA != nullptr) *tiltPtrA = poseL[0];
    if (panPtrA != nullptr) *panPtrA = poseL[1];
    if (rollPtrA != nullptr) *rollPtrA = poseL[2];
    return true;
  } catch (const ert_Error& errorA) {
    throw qsd_Error("%s:\nInternal Error\n%s", toolkitPoseSignature, errorA.text());
  }
}

// Returns the module passed in, so that the result can be fetched in one expression, as in
// dcr.run(module).out(). The reference is valid only as long as that module.
const qsd_Module& qsd_DCR::run(const qsd_Module& moduleA) const {
  moduleA.in(*this);
  return moduleA;
}

void qsd_Module::in(const qsd_DCR&) const {
  throw qsd_Error("void qsd_Module::in( const qsd_DCR& dcrA ) const: function is not available");
}

qsd_DCR qsd_Module::out() const {
  throw qsd_Error("qsd_DCR qsd_Module::out() const: function is not available");
}

void* qsd_Module::execute(const char* nameA, const void* argPtrA) {
  // Stands outside the try block so that an error from module() passes unchanged; qsd_Error is
  // itself an ert_Error and would be wrapped a second time.
  epi_Module& moduleL = module();
  try {
    // A null name is passed on as an empty one. The const_cast only fits the inner signature: an
    // object defined const must still not be written through it.
    return moduleL.execute(ebs_String(nameA != nullptr ? nameA : ""), const_cast<void*>(argPtrA));
  } catch (const ert_Error& errorA) {
    throw qsd_Error("void* qsd_Module::execute( const char* nameA, const void* argPtrA ):\n%s",
                    errorA.text());
  }
}

bool qsd_Module::canExecute(const char* nameA) const {
  const epi_Module& moduleL = module();
  try {
    return moduleL.canExecute(ebs_String(nameA != nullptr ? nameA : ""));
  } catch (const ert_Error& errorA) {
    throw qsd_Error("bool qsd_Module::canExecute( const char* nameA ) const:\n%s", errorA.text());
  }
}

qsd_GeneralModule::qsd_GeneralModule() : refE(new ebs_ObjectRef) {}

qsd_GeneralModule::~qsd_GeneralModule() { delete refE; }

const epi_Module& qsd_GeneralModule::module() const {
  // dynamic_cast turns a null pointer into null, so an empty reference and an object of another
  // class end in the same error.
  auto* moduleL = dynamic_cast<const epi_Module*>(refE->ptrE.get());
  if (moduleL == nullptr) {
    throw qsd_Error("const epi_Module& qsd_GeneralModule::module() const: module is not loaded");
  }
  return *moduleL;
}

epi_Module& qsd_GeneralModule::module() {
  auto* moduleL = dynamic_cast<epi_Module*>(refE->ptrE.get());
  if (moduleL == nullptr) {
    throw qsd_Error("epi_Module& qsd_GeneralModule::module(): module is not loaded");
  }
  return *moduleL;
}

qsd_GeneralModule& qsd_GeneralModule::operator=(const qsd_GeneralModule& moduleA) {
  if (&moduleA != this) *refE = *moduleA.refE;
  return *this;
}

void qsd_GeneralModule::read(const char* fileA) {
  // The name is also printed with %s in the messages below, where a null pointer is not allowed.
  if (fileA == nullptr) fileA = "";
  // Loading goes into a local reference, so a failed path lookup or load keeps the module held
  // before. Only a load that succeeds without yielding a module empties refE.
  ebs_ObjectRef loadedL;
  try {
    ert_String pathL;
    esm_resolvePath(pathL, fileA, "QMX_PATH", 4, nullptr);
    loadedL.load(pathL.cStr());
  } catch (const ert_Error& errorA) {
    throw qsd_Error("Error in function qsd_GeneralModule::read( fileA )\nReading file %s\n%s",
                    fileA, errorA.text());
  }
  // Anything but a module is dropped, and so is the module held before:
  // the general module is empty afterwards.
  if (loadedL.empty() || !loadedL.ptrE->isA(epi_Module::staticClassId()) ||
      dynamic_cast<epi_Module*>(loadedL.ptrE.get()) == nullptr) {
    refE->ptrE.reset(nullptr);
    throw qsd_Error("qsd_GeneralModule::read( fileA ): invalid object '%s' in file %s",
                    loadedL.empty() ? "" : loadedL.ptrE->classId().name(), fileA);
  }
  refE->ptrE = loadedL.ptrE;
}

void qsd_GeneralModule::in(const qsd_DCR& dcrA) const {
  const epi_Module& moduleL = module();
  try {
    moduleL.in(toolkitCarrier(dcrA));
  } catch (const ert_Error& errorA) {
    int32 foundL = 0;
    // The case is recognised by the wording of the inner message, so a change to that phrase would
    // lose the help text. The position in foundL is not needed.
    if (ert_String(errorA.text()).find("Color image required", foundL, 0)) {
      throw qsd_Error("void qsd_GeneralModule::in( const qsd_DCR& dcrA ) const:\n%s\nOriginal "
                      "Error: %s",
                      toolkitColorHelp, errorA.text());
    }
    throw qsd_Error("void qsd_GeneralModule::in( const qsd_DCR& dcrA ) const:\n%s",
                    errorA.text());
  }
}

qsd_DCR qsd_GeneralModule::out() const {
  const epi_Module& moduleL = module();
  try {
    // The output is assigned into a new carrier, so the returned object does not hold the module's
    // own.
    return qsd_DCR(moduleL.out());
  } catch (const ert_Error& errorA) {
    throw qsd_Error("qsd_DCR qsd_GeneralModule::out() const:\n%s", errorA.text());
  }
}

// Reads three bytes in the order R, G, B and writes two to uvPtrA, U before V.
void qsd_rgbToYuv(const uint8* rgbPtrA, uint8* yPtrA, uint8* uvPtrA) {
  qsd_rgbToYuv(rgbPtrA[0], rgbPtrA[1], rgbPtrA[2], *yPtrA, uvPtrA[0], uvPtrA[1]);
}

// Writes three bytes to rgbPtrA and returns that same pointer, so the call can be used inside an
// expression.
uint8* qsd_yuvToRgb(uint8* rgbPtrA, uint8 yA, const uint8* uvPtrA) {
  eim_yuvToRgb(yA, uvPtrA[0], uvPtrA[1], rgbPtrA[0], rgbPtrA[1], rgbPtrA[2]);
  return rgbPtrA;
}

uint8 qsd_clampByte(int32 valueA) { return eim_clampToByte(valueA); }
