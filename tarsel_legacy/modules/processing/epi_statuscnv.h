// The converter that rewrites the carrier's status flags, the approval bit
// among them: new status = (old status & status AND) ^ status XOR.
#ifndef TARSEL_PROCESSING_EPI_STATUSCNV_H_
#define TARSEL_PROCESSING_EPI_STATUSCNV_H_

#include "tarsel_legacy/Kernel/common/src/ebs_flags32.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_StatusCnv : public epi_Module {
 public:
  epi_StatusCnv() { approvedOnlyE = false; }
  epi_StatusCnv(const epi_StatusCnv& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~epi_StatusCnv() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 2.00, the formula as a comment line, the two
  // masks, the end line.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "epi_StatusCnv" (0xB017).
  static const ebs_ClassId& staticClassId();

  ebs_Flags32 statusAndE = 0xFFFFFFFFu;
  ebs_Flags32 statusXorE = 0u;
};

#endif  // TARSEL_PROCESSING_EPI_STATUSCNV_H_
