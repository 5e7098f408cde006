// The converter that turns the carrier's face into a recognition cue of
// Gabor jets: the face is normalised onto the reference graph, one jet is
// taken at each reference node, and the cue is the jet array itself, a
// float vector of the magnitudes (with optional projection features,
// mapped through a cue mapper) or of the complex jet values. The result is
// an id cue under epi_MAIN_VISUAL_CUE. Also the pieces the other
// converters share: the landmarker run first and the cue mapper.
#ifndef TARSEL_FACEFINDER_VFR_CONVERTER_H_
#define TARSEL_FACEFINDER_VFR_CONVERTER_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_Converter : public epi_Module {
 public:
  vfr_Converter() = default;
  vfr_Converter(const vfr_Converter& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~vfr_Converter() override = default;
  vfr_Converter& operator=(const vfr_Converter& cnvA) {
    operator=(static_cast<const ebs_Object&>(cnvA));
    return *this;
  }

  // This class and derived ones only; the module fields and the stored
  // fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.09, the fifteen labelled fields; older
  // versions lack the fields added since (see read).
  esm_OutStream& write(esm_OutStream& outA) const override;
  // "lm ref =" from 1.08, the cue flags from 1.01, "sub space dim =" from
  // 1.02, "cue mapper ref =" from 1.03, "cue bits =" from 1.04, "cue
  // format id overlay =" from 1.05, "center graph =" from 1.06, "image
  // projector ref =" from 1.07, "ipj sub dim =" from 1.09.
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void inProcess() const override;
  // "get template id": the template id (stored in the module, its address
  // returned, respectively a new ebs_IntObj).
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) override;
  bool canExecute(const ebs_String& commandA) const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The cue format overlay OR the mapper's entry 4 (when it holds one).
  int32 templateId() const;

  // The record "vfr_Converter" (0x401015).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef refGraphE;
  float scaleFactorE = 1.0f;
  int32 workWidthE = 128;
  bool histEqualizationE = true;
  egc_GaborParam gaborParamE;
  bool createAbsFloatCueE = false;
  bool createCplFloatCueE = false;
  int32 subSpaceDimE = -1;
  int32 cueBitsE = 32;
  int32 cueFormatIdOverlayE = 0;
  ebs_ObjectRef cueMapperRefE;
  bool centerGraphE = false;
  ebs_ObjectRef imageProjectorRefE;
  int32 ipjSubDimE = -1;

 private:
  void projection(ets_FloatVec& vecA) const;
  void absFloatCue(const ets_FloatVec& vecA, evc_IdCue& idCueA) const;

  mutable egp_SpatialGraph inputGraphE;
  mutable egp_SpatialGraph workRefGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workImageE;
  mutable eim_HistEqualization histEqualizationWorkE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr jetArrE;
  mutable int32 templateIdE = 0;
};

// The carrier of |moduleA| passed through the landmarker that |lmRefA|
// holds (in, then out), when it holds one.
void vfr_runLandmarker(const epi_Module& moduleA, const ebs_ObjectRef& lmRefA);

// The entries of a cue mapper (an ebs_ObjectSet): the maps of entry 1,
// the fermi centre (2), the fermi factor (3), the format bits (4).
struct vfr_CueMapper {
  // "Wrong cue mapper" when the reference holds no ebs_ObjectSet.
  static const ebs_ObjectSet& of(const ebs_ObjectRef& mapperA, const char* signatureA);
  // |vecA| through the maps of entry 1 in order.
  static void map(const ebs_ObjectSet& mapperA, ets_FloatVec& vecA);
  // The float value of entry |idA|, or |defaultA| without it.
  static float floatEntry(const ebs_ObjectSet& mapperA, int32 idA, float defaultA);
};

// The cue of |cueA| with |bitsA| bits per element: the float cue itself for
// 32, else a compact cue made from it.
void vfr_storeFloatCue(const evc_FloatCue& cueA, int32 bitsA, evc_IdCue& idCueA);

#endif  // TARSEL_FACEFINDER_VFR_CONVERTER_H_
