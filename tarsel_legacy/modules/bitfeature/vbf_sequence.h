// A trained sequence of bit features: a cascade whose margins are weighed
// (the rejection still tests the unweighted margin).
#ifndef TARSEL_BITFEATURE_VBF_SEQUENCE_H_
#define TARSEL_BITFEATURE_VBF_SEQUENCE_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"
#include "tarsel_legacy/modules/bitfeature/vbf_stages.h"

// Stored form: version 1.01 without label, "feature arr =", "thr arr =",
// "wgt arr =" (empty: every weight 1), "info list ="; version 1.00 has no
// "wgt arr" (the weights keep their value). The stages are checked as in
// the cascade; a weight array neither empty nor at least one per stage is
// refused.
class vbf_Sequence : public vbf_Feature {
 public:
  vbf_Sequence() = default;
  vbf_Sequence(const vbf_Sequence& sequenceA)
      : ert_RefCounted(), vbf_Feature(sequenceA), featureArrE(sequenceA.featureArrE),
        thrArrE(sequenceA.thrArrE), wgtArrE(sequenceA.wgtArrE), infoListE(sequenceA.infoListE) {}
  ~vbf_Sequence() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override { return vbf_assignObject(*this, objectA); }
  const ebs_ClassId& classId() const override { return staticClassId(); }
  virtual vbf_Sequence& operator=(const vbf_Sequence& sequenceA) { return vbf_assignFeature(*this, sequenceA); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  float activity(const uint32* patchWordsA) const override;
  int32 stageCount() const override { return featureArrE.size(); }
  void setActiveStages(int32 countA) const override { activeE = countA; }
  const char* inconsistentField() const { return vbf_inconsistentStages(featureArrE, thrArrE, &wgtArrE); }

  auto fields() { return std::tie(featureArrE, thrArrE, wgtArrE, infoListE); }
  auto fields() const { return std::tie(featureArrE, thrArrE, wgtArrE, infoListE); }
  static const std::array<const char*, 4>& labels();
  // The record "vbf_Sequence" (0x416008).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr featureArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr wgtArrE;
  ebs_StringList infoListE;

 private:
  mutable int32 activeE = -1;
};

#endif  // TARSEL_BITFEATURE_VBF_SEQUENCE_H_
