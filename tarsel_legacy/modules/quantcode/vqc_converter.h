// The processing module that makes quantised face codes: from the image
// and landmark graph of its carrier (after an optional landmark module) a
// feature-vector creator makes the vector, the quantiser the code, which
// gets the converter's format id, the image's stamp and, with a norm
// relator, the reciprocal of its norm. A pre-template mode lets it store a
// pre-template instead (out), make the code from one (in) or turn one back
// into image and graph (restore).
#ifndef TARSEL_QUANTCODE_VQC_CONVERTER_H_
#define TARSEL_QUANTCODE_VQC_CONVERTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vqc_Converter : public epi_Module {
 public:
  // The pre-template modes.
  enum Mode : int32 { modeOff = 0, modeOut = 1, modeIn = 2, modeRestore = 3 };

  vqc_Converter() = default;
  vqc_Converter(const vqc_Converter& converterA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(converterA));
  }
  ~vqc_Converter() override = default;

  // Converters (and derived) only; the references are cloned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.02, then the eight fields; 1.01 lacks the
  // confidence switch, 1.00 also the mode and the pre-cue creator.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  epi_Module& operator=(const epi_Module& moduleA) override;

  void inProcess() const override;
  // "get template id" gives a pointer to the format id; "set pretemplate
  // mode" takes a text (off, in, out or restore, any case, its first seven
  // characters) and returns null; setting out without a pre-cue creator
  // makes the default scaling creator. Others go to the module base.
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  using epi_Module::execute;
  bool canExecute(const ebs_String& commandA) const override;

  // The record "vqc_Converter" (0x423001).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef fvcRefE;
  ebs_ObjectRef qtzRefE;
  int32 cueFormatIdE = 0;
  ebs_ObjectRef normRelatorRefE;
  bool setConfidenceE = false;
  int32 preCueModeE = modeOff;
  ebs_ObjectRef preCueCreatorRefE;

 private:
  void makeCode(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const;

  mutable ets_FloatVec vecE;
};

#endif  // TARSEL_QUANTCODE_VQC_CONVERTER_H_
