// The base of the processing modules' data carriers: 32 status flags, the
// top one telling that the content has been approved.
#ifndef TARSEL_COMMON_EBS_DATACARRIER_H_
#define TARSEL_COMMON_EBS_DATACARRIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_flags32.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

inline constexpr uint32 ebs_approvedFlag = 0x80000000u;
inline constexpr uint32 ebs_notApprovedFlag = 0x40000000u;

class ebs_DataCarrier : public ebs_Object {
 public:
  ebs_DataCarrier() = default;
  ebs_DataCarrier(const ebs_DataCarrier& carrierA)
      : ert_RefCounted(), ebs_Object(), statusE(carrierA.statusE) {}
  ~ebs_DataCarrier() override = default;
  ebs_DataCarrier& operator=(const ebs_DataCarrier& carrierA) {
    copyStatus(carrierA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // All 32 stored flags of |carrierA|.
  virtual void copyStatus(const ebs_DataCarrier& carrierA) { statusE = carrierA.statusE; }
  virtual bool approved() const { return (statusE.valueE & ebs_approvedFlag) != 0; }

  // The stored flags with bit 30 the complement of bit 31.
  ebs_Flags32 status() const {
    ebs_Flags32 effectiveL = statusE;
    effectiveL.set(ebs_notApprovedFlag, !approved());
    return effectiveL;
  }

  static const ebs_ClassId& staticClassId();

  ebs_Flags32 statusE;
};

#endif  // TARSEL_COMMON_EBS_DATACARRIER_H_
