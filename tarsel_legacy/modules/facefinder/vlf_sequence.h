// Features chained into one longer cascade: the members run one after the
// other on the same opinion, so that stage counts, activity and confidence
// run on across them; a member that rejects or accepts ends the sequence
// (vlf_SequenceOf).
#ifndef TARSEL_FACEFINDER_VLF_SEQUENCE_H_
#define TARSEL_FACEFINDER_VLF_SEQUENCE_H_

#include "tarsel_legacy/modules/facefinder/vlf_feature.h"
#include "tarsel_legacy/modules/facefinder/vlf_sequenceof.h"

class vlf_Sequence : public vlf_SequenceOf<vlf_Feature, vlf_Patch, vlf_Opinion, vlf_Specs> {
 public:
  vlf_Sequence() = default;
  vlf_Sequence(const vlf_Sequence& sequenceA)
      : ert_RefCounted(), vlf_SequenceOf<vlf_Feature, vlf_Patch, vlf_Opinion, vlf_Specs>() {
    operator=(sequenceA);
  }
  ~vlf_Sequence() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Feature& operator=(const vlf_Feature& featureA) override {
    return static_cast<vlf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  // The members by clone and the active size.
  vlf_Sequence& operator=(const vlf_Sequence& sequenceA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "arr = " with the members, "active size = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every member must be a feature; a failure leaves the sequence as it
  // was.
  esm_InStream& read(esm_InStream& inA) override;

  // The first member's (1 when empty).
  int32 transRange() const override;

  // The record "vlf_Sequence" (0x425004).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_FACEFINDER_VLF_SEQUENCE_H_
