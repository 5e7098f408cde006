// The face detector's stand-in for the toolkit front end of the face-analysis
// library (tarsel_legacy/modules/toolkit/qsd_toolkit.h): the same classes and
// operations, used in the same way (qsd_init once, two qsd_GeneralModule
// objects read from their model files, then per frame putImage into one
// qsd_DCR, a module run on it and its out assigned back, and the approval,
// confidence, landmark nodes and pose read), over the face-position fixture
// of qsd_facefixture.h instead of the processing modules. A binary links
// either this library or the real toolkit, never both. A module read
// from any readable file is a fixture module; one whose file name begins
// with "LM" places landmarks, any other finds faces. Running the face finder
// approves the carrier when the fixture has an approved face for the
// carrier's image; running the landmarker on an approved carrier gives it
// the fixture's landmark nodes, confidence and pose.
#ifndef VESK_EFFECTS_FACEFIXTURE_QSD_FIXTURETOOLKIT_H_
#define VESK_EFFECTS_FACEFIXTURE_QSD_FIXTURETOOLKIT_H_

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// The carrier and the module behind the front end (qsd_facefixture.h).
class qsd_FixtureDCR;
class qsd_FixtureModule;

// The front end's error. It is not an ert_Error: a handler for the library's
// errors does not catch it. Its text is "qsd_Error", a blank and the message.
class qsd_Error : private ert_Error {
 public:
  qsd_Error() = default;
  qsd_Error(const qsd_Error& errorA);
  explicit qsd_Error(const char* formatA, ...) ERT_PRINTF_FORMAT(2, 3);
  ~qsd_Error() override = default;

  qsd_Error& operator=(const qsd_Error& errorA);
  const char* className() const override;
  using ert_Error::text;
};

enum qsd_ImageType : int32 {
  qsd_GRAY_BYTE = 1,  // one grey byte per pixel, rows without padding
  qsd_RGB_BYTE = 2,   // three bytes R, G, B per pixel, rows without padding
};

// Brings up the base of the face-analysis library once (errors and
// streams); the fixture needs no class library.
void qsd_init();

class qsd_Module;

class qsd_DCR {
 public:
  qsd_DCR();
  qsd_DCR(const qsd_DCR& dcrA);
  virtual ~qsd_DCR();
  // Takes over the other carrier's contents; nothing for itself.
  virtual qsd_DCR& operator=(const qsd_DCR& dcrA);

  // Puts a width by height image into the carrier and approves it; results
  // of earlier images stay until a module replaces them. A type other than
  // the two image types raises "invalid type value".
  void putImage(const void* bufferPtrA, uint32 widthA, uint32 heightA, qsd_ImageType typeA);
  // The landmarker's confidence in its result.
  float confidence() const;
  // Bit 31 of the carrier's status flags.
  bool approved() const;
  void approved(bool approvedA);
  void imageID(int32 imageIDA);
  // The landmark node's position in image pixels into the non-null
  // pointers; false when there is no such node.
  bool getNodePosition(int32 nodeIdA, float* xPtrA, float* yPtrA, float* zPtrA) const;
  // The head pose (tilt, pan, roll) into the non-null pointers; false when
  // the carrier has none.
  bool getPoseAngles(float* tiltPtrA, float* panPtrA, float* rollPtrA) const;
  // Hands the carrier to the module (its in) and returns the module, whose
  // out then gives the result.
  const qsd_Module& run(const qsd_Module& moduleA) const;

  // The carrier proper; a qsd_DCR without one is not usable.
  qsd_FixtureDCR* dcrPtrE;
};

class qsd_Module {
 public:
  qsd_Module() = default;
  virtual ~qsd_Module() = default;
  qsd_Module(const qsd_Module&) = delete;
  qsd_Module& operator=(const qsd_Module&) = delete;

  // Both raise "function is not available" here.
  virtual void in(const qsd_DCR& dcrA) const;
  virtual qsd_DCR out() const;

  // Runs the named command with its argument ("set range": two floats,
  // "set roll": one float); the result is the command's.
  void* execute(const char* nameA, const void* argPtrA);
  bool canExecute(const char* nameA) const;

 protected:
  virtual const qsd_FixtureModule& module() const = 0;
  virtual qsd_FixtureModule& module() = 0;
};

class qsd_GeneralModule : public qsd_Module {
 public:
  // Holds no module until read.
  qsd_GeneralModule();
  ~qsd_GeneralModule() override;

  // Finds |fileA| along the directories of QMX_PATH (else as given) and
  // reads the module stored in it, in place of the one held before.
  void read(const char* fileA);
  void in(const qsd_DCR& dcrA) const override;
  qsd_DCR out() const override;

 protected:
  // Raise "module is not loaded" before a successful read.
  const qsd_FixtureModule& module() const override;
  qsd_FixtureModule& module() override;

 private:
  qsd_FixtureModule* moduleE;
};

#endif  // VESK_EFFECTS_FACEFIXTURE_QSD_FIXTURETOOLKIT_H_
