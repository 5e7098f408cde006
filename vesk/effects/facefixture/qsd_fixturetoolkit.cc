/*
 * Implements the toolkit's carrier and module classes on top of the face fixture, so callers run
 * the usual sequence without real recognition. putImage converts pixels to grey, numbers and times
 * the image and notes which operation should fail on it. A module read from a file then copies the
 * carrier in, fills in the fixture's results and hands a copy back through out(), where the
 * getters read them. Errors from the layers below are rethrown as qsd_Error with the public
 * function's signature in front.
 */
#include "vesk/effects/facefixture/qsd_fixturetoolkit.h"

#include <cstring>
#include <memory>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"
#include "vesk/effects/facefixture/qsd_facefixture.h"

namespace {

constexpr const char* toolkitPutImageSignature =
    "void qsd_DCR::putImage( const void* bufferPtrA, uint32 widthA, uint32 heightA, "
    "qsd_ImageType typeA )";
// Images beyond this many pixels are refused before anything is copied.
constexpr uint64 toolkitMaxImagePixels = uint64{1} << 28;

// The fixture's failure of |operationA| on the carrier's image.
void toolkitFailIfAsked(const qsd_FixtureDCR& carrierA, const char* operationA) {
  // An image without a "fail" entry has an empty failE, which matches none of the operation names
  // passed in.
  if (carrierA.failE == operationA) {
    throw ert_Error("%s: fails on image %lld", operationA,
                    static_cast<long long>(carrierA.imageIndexE));
  }
}

// Whether the last path component of |fileA| starts with "LM".
bool toolkitNamesLandmarker(const char* fileA) {
  const char* nameL = fileA;
  // Both kinds of slash separate components. "models/LM1.bin" ends in "LM1.bin" and names a
  // landmarker; "LM/face.bin" ends in "face.bin" and does not.
  for (const char* p = fileA; *p != 0; ++p) {
    if (*p == '/' || *p == '\\') nameL = p + 1;
  }
  return std::strncmp(nameL, "LM", 2) == 0;
}

}  // namespace

void qsd_init() { ebs_init(); }

qsd_Error::qsd_Error(const qsd_Error& errorA) : ert_Error() { ert_Error::operator=(errorA); }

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

qsd_DCR::qsd_DCR() : dcrPtrE(new qsd_FixtureDCR) {}

qsd_DCR::qsd_DCR(const qsd_DCR& dcrA) : dcrPtrE(new qsd_FixtureDCR) {
  if (dcrA.dcrPtrE != nullptr) *dcrPtrE = *dcrA.dcrPtrE;
}

qsd_DCR::~qsd_DCR() { delete dcrPtrE; }

qsd_DCR& qsd_DCR::operator=(const qsd_DCR& dcrA) {
  if (&dcrA == this) return *this;
  // A source without a fixture carrier leaves this object without one as well; a later assignment
  // from a complete source allocates it again.
  if (dcrA.dcrPtrE == nullptr) {
    delete dcrPtrE;
    dcrPtrE = nullptr;
    return *this;
  }
  if (dcrPtrE == nullptr) dcrPtrE = new qsd_FixtureDCR;
  *dcrPtrE = *dcrA.dcrPtrE;
  return *this;
}

void qsd_DCR::putImage(const void* bufferPtrA, uint32 widthA, uint32 heightA,
                       qsd_ImageType typeA) {
  if (typeA != qsd_GRAY_BYTE && typeA != qsd_RGB_BYTE) {
    throw qsd_Error("%s:\ninvalid type value '%i'", toolkitPutImageSignature,
                    static_cast<int>(typeA));
  }
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and slip past the limit
  // below.
  const uint64 pixelsL = uint64{widthA} * heightA;
  // An empty image may come with a null buffer; any other size needs pixels to read.
  if (pixelsL > toolkitMaxImagePixels || (pixelsL > 0 && bufferPtrA == nullptr) ||
      dcrPtrE == nullptr) {
    throw qsd_Error("%s:\n%s", toolkitPutImageSignature,
                    "no image of that size in the buffer");
  }
  // A new buffer for each image, because copies of the carrier may still share the previous one.
  auto greyL = std::make_shared<std::vector<uint8>>(pixelsL);
  const uint8* bytesL = static_cast<const uint8*>(bufferPtrA);
  if (typeA == qsd_GRAY_BYTE) {
    if (pixelsL > 0) std::memcpy(greyL->data(), bytesL, pixelsL);
  } else {
    // The weights add up to 65536, so the shift by 16 divides by their sum, and 32768 rounds to
    // nearest. White gives 255 again; pure red gives (19596 * 255 + 32768) >> 16 = 76.
    for (uint64 i = 0; i < pixelsL; ++i) {
      const uint8* p = bytesL + 3 * i;
      (*greyL)[i] = static_cast<uint8>((19596 * p[0] + 38469 * p[1] + 7471 * p[2] + 32768) >> 16);
    }
  }
  qsd_FixtureDCR& carrierL = *dcrPtrE;
  const int64 nowL = qsd_fixtureClockMs();
  // The first image sets the time origin, so it gets index 0 and 0 ms. Index and time must both be
  // in place before the lookup below, which selects the entry by them.
  if (carrierL.imageIndexE < 0) carrierL.firstImageMsE = nowL;
  ++carrierL.imageIndexE;
  carrierL.imageMsE = nowL - carrierL.firstImageMsE;
  carrierL.imageE = std::move(greyL);
  carrierL.widthE = static_cast<int32>(widthA);
  carrierL.heightE = static_cast<int32>(heightA);
  qsd_FixtureFace faceL;
  carrierL.failE = qsd_fixtureFaceOf(carrierL, faceL) ? faceL.failE : std::string();
  // A new image counts as approved until a face finder decides otherwise, so a landmarker run
  // directly on it also yields the entry's results.
  carrierL.statusE.set(ebs_approvedFlag, true);
  qsd_fixtureNoteImage(carrierL);
}

// Raises rather than returning a default when there is no confidence, which is the case until a
// landmarker has filled it in and again after a face finder has cleared the results.
float qsd_DCR::confidence() const {
  try {
    if (dcrPtrE == nullptr || !dcrPtrE->hasConfidenceE) {
      throw ert_Error("float qsd_FixtureDCR::confidence() const: no confidence available");
    }
    toolkitFailIfAsked(*dcrPtrE, "confidence");
    return dcrPtrE->confidenceE;
  } catch (const ert_Error& errorL) {
    throw qsd_Error("float qsd_DCR::confidence() const:\n%s", errorL.text());
  }
}

bool qsd_DCR::approved() const { return dcrPtrE != nullptr && dcrPtrE->approved(); }

void qsd_DCR::approved(bool approvedA) {
  if (dcrPtrE != nullptr) dcrPtrE->statusE.set(ebs_approvedFlag, approvedA);
}

void qsd_DCR::imageID(int32 imageIDA) {
  if (dcrPtrE != nullptr) dcrPtrE->imageIdE = imageIDA;
}

// False means no such node, and the outputs are then untouched; null outputs are skipped. A
// requested failure is raised before the search, so it occurs even for a node the entry lacks.
bool qsd_DCR::getNodePosition(int32 nodeIdA, float* xPtrA, float* yPtrA, float* zPtrA) const {
  if (dcrPtrE == nullptr) return false;
  try {
    toolkitFailIfAsked(*dcrPtrE, "getNodePosition");
  } catch (const ert_Error& errorL) {
    throw qsd_Error("bool qsd_DCR::getNodePosition( int32 nodeIdA, float* xPtrA, float* yPtrA, "
                    "float* zPtrA ) const:\n%s",
                    errorL.text());
  }
  auto nodeL = dcrPtrE->nodesE.find(nodeIdA);
  if (nodeL == dcrPtrE->nodesE.end()) return false;
  if (xPtrA != nullptr) *xPtrA = nodeL->second[0];
  if (yPtrA != nullptr) *yPtrA = nodeL->second[1];
  if (zPtrA != nullptr) *zPtrA = nodeL->second[2];
  return true;
}

bool qsd_DCR::getPoseAngles(float* tiltPtrA, float* panPtrA, float* rollPtrA) const {
  if (dcrPtrE == nullptr) return false;
  try {
    toolkitFailIfAsked(*dcrPtrE, "getPoseAngles");
  } catch (const ert_Error& errorL) {
    throw qsd_Error("%s:\nInternal Error\n%s",
                    "bool qsd_DCR::getPoseAngles( float* tiltPtrA, float* panPtrA, "
                    "float* rollPtrA ) const",
                    errorL.text());
  }
  if (!dcrPtrE->hasPoseE) return false;
  if (tiltPtrA != nullptr) *tiltPtrA = dcrPtrE->poseE[0];
  if (panPtrA != nullptr) *panPtrA = dcrPtrE->poseE[1];
  if (rollPtrA != nullptr) *rollPtrA = dcrPtrE->poseE[2];
  return true;
}

// Hands back the module itself so that the caller can go straight on to out().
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
  // Fetched outside the try block, so an error raised by module() goes out as it is, without a
  // second prefix.
  qsd_FixtureModule& moduleL = module();
  try {
    return moduleL.execute(nameA, argPtrA);
  } catch (const ert_Error& errorL) {
    throw qsd_Error("void* qsd_Module::execute( const char* nameA, const void* argPtrA ):\n%s",
                    errorL.text());
  }
}

bool qsd_Module::canExecute(const char* nameA) const { return module().canExecute(nameA); }

qsd_GeneralModule::qsd_GeneralModule() : moduleE(nullptr) {}

qsd_GeneralModule::~qsd_GeneralModule() { delete moduleE; }

// Opens and closes the file to prove that it can be found; its contents are not used. The name as
// given, not the resolved path, decides between landmarker and face finder. The previous module is
// deleted after the file has opened, so a failed read keeps it.
void qsd_GeneralModule::read(const char* fileA) {
  if (fileA == nullptr) fileA = "";
  try {
    ert_String pathL;
    esm_resolvePath(pathL, fileA, "QMX_PATH", 4, nullptr);
    esm_InFStream streamL;
    streamL.open(pathL, esm_IO_BINARY);
    streamL.close();
  } catch (const ert_Error& errorL) {
    throw qsd_Error("Error in function qsd_GeneralModule::read( fileA )\nReading file %s\n%s",
                    fileA, errorL.text());
  }
  delete moduleE;
  moduleE = new qsd_FixtureModule(toolkitNamesLandmarker(fileA));
}

void qsd_GeneralModule::in(const qsd_DCR& dcrA) const {
  module();  // raises when nothing is loaded
  if (dcrA.dcrPtrE == nullptr) {
    throw qsd_Error("void qsd_GeneralModule::in( const qsd_DCR& dcrA ) const:\n%s",
                    "the carrier is not usable");
  }
  try {
    // The const of this method covers the pointer, not the module behind it: the run overwrites
    // the carrier stored there, so take the result with out() before the next in().
    moduleE->in(*dcrA.dcrPtrE);
  } catch (const ert_Error& errorL) {
    throw qsd_Error("void qsd_GeneralModule::in( const qsd_DCR& dcrA ) const:\n%s",
                    errorL.text());
  }
}

// Returns an independent carrier that shares just the grey pixels with the module's, so later runs
// do not alter it. Raises when no module is loaded.
qsd_DCR qsd_GeneralModule::out() const {
  qsd_DCR dcrL;
  *dcrL.dcrPtrE = module().out();
  return dcrL;
}

const qsd_FixtureModule& qsd_GeneralModule::module() const {
  if (moduleE == nullptr) {
    throw qsd_Error("const epi_Module& qsd_GeneralModule::module() const: module is not loaded");
  }
  return *moduleE;
}

qsd_FixtureModule& qsd_GeneralModule::module() {
  if (moduleE == nullptr) {
    throw qsd_Error("epi_Module& qsd_GeneralModule::module(): module is not loaded");
  }
  return *moduleE;
}
