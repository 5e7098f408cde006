// The toolkit front end of the face-analysis library, the only part the rest
// of the program calls: the data carrier handed from module to module, the
// module handles read from model files found along QMX_PATH, the front end's
// error type and two pixel conversions. Callers use it like this: qsd_init
// once (qsd_startup.h), read two qsd_GeneralModule objects from their model
// files, then per frame putImage into one qsd_DCR, run a module on it and
// assign the module's out back to it, and read the approval, confidence,
// landmark nodes and pose. Every library error that crosses this boundary
// comes back as a qsd_Error whose text starts with the front end's own
// operation.
#ifndef TARSEL_TOOLKIT_QSD_TOOLKIT_H_
#define TARSEL_TOOLKIT_QSD_TOOLKIT_H_

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

class ebs_ObjectRef;
class epi_CommonDCR;
class epi_Module;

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

class qsd_Module;

class qsd_DCR {
 public:
  // An empty carrier.
  qsd_DCR();
  // Share the source's items (see the assignments).
  explicit qsd_DCR(const epi_CommonDCR& dcrA);
  qsd_DCR(const qsd_DCR& dcrA);
  virtual ~qsd_DCR();
  // Both share the source's items and take its status; nothing for itself.
  virtual qsd_DCR& operator=(const epi_CommonDCR& dcrA);
  virtual qsd_DCR& operator=(const qsd_DCR& dcrA);

  // Puts a width by height image into the carrier (grey: the main byte
  // image alone; RGB: its luminance and chroma planes) and approves it;
  // results of earlier images stay until a module replaces them. A width or
  // height of 0 puts an image without pixels (the buffer is not read). A bad
  // type, a null buffer with pixels to read, or a size beyond 2^31 - 1 in
  // either direction or in bytes is refused before anything changes.
  void putImage(const void* bufferPtrA, uint32 widthA, uint32 heightA, qsd_ImageType typeA);
  float confidence() const;
  // Bit 31 of the carrier's status flags.
  bool approved() const;
  void approved(bool approvedA);
  void imageID(int32 imageIDA);
  // The landmark node's position into the non-null pointers; false when the
  // carrier has no landmark graph or it has no such node.
  bool getNodePosition(int32 nodeIdA, float* xPtrA, float* yPtrA, float* zPtrA) const;
  // The head pose (tilt, pan, roll, degrees) into the non-null pointers:
  // the pose item, else the main graph's principal matrix; false without
  // either, or with a pose item of fewer than three values.
  bool getPoseAngles(float* tiltPtrA, float* panPtrA, float* rollPtrA) const;
  // Hands the carrier to the module (its in) and returns the module, whose
  // out then gives the result.
  const qsd_Module& run(const qsd_Module& moduleA) const;

  // The carrier proper; a qsd_DCR without one is not usable.
  epi_CommonDCR* dcrPtrE;
};

class qsd_Module {
 public:
  qsd_Module() = default;
  virtual ~qsd_Module() = default;
  qsd_Module(const qsd_Module&) = delete;
  qsd_Module& operator=(const qsd_Module&) = delete;

  virtual const epi_Module& module() const = 0;
  virtual epi_Module& module() = 0;
  // Both raise "function is not available" here.
  virtual void in(const qsd_DCR& dcrA) const;
  virtual qsd_DCR out() const;

  // Runs the named command with its argument (its layout is the command's:
  // "set range" two floats, "set roll" one float); the result is the
  // command's.
  void* execute(const char* nameA, const void* argPtrA);
  bool canExecute(const char* nameA) const;
};

class qsd_GeneralModule : public qsd_Module {
 public:
  // Holds no module until read.
  qsd_GeneralModule();
  ~qsd_GeneralModule() override;

  // Raise "module is not loaded" before a successful read.
  const epi_Module& module() const override;
  epi_Module& module() override;
  void in(const qsd_DCR& dcrA) const override;
  qsd_DCR out() const override;
  // A copy of the other's module.
  virtual qsd_GeneralModule& operator=(const qsd_GeneralModule& moduleA);

  // Finds |fileA| along the directories of QMX_PATH (else as given) and
  // reads the module stored in it, in place of the one held before. A file
  // that holds no module leaves the general module empty.
  void read(const char* fileA);

 private:
  ebs_ObjectRef* refE;
};

// The 3 bytes R, G, B at |rgbPtrA| to the Y byte at |yPtrA| and the U, V
// byte pair at |uvPtrA| (U first); the by-value form is qsd_rgbToYuv of
// eim_segmlcbyteimage.h.
void qsd_rgbToYuv(const uint8* rgbPtrA, uint8* yPtrA, uint8* uvPtrA);
// Y and the U, V pair to 3 bytes R, G, B at |rgbPtrA|, which is returned.
uint8* qsd_yuvToRgb(uint8* rgbPtrA, uint8 yA, const uint8* uvPtrA);
// The value within 0..255; 0 below, 255 above.
uint8 qsd_clampByte(int32 valueA);

#endif  // TARSEL_TOOLKIT_QSD_TOOLKIT_H_
