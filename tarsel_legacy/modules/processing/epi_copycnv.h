// The converter that runs a script of copy, reference and remove actions
// on carrier ids, so that a module list can move results between the ids
// that its modules read and write. An action is (kind, source id,
// destination id): kind 1 copies, kind 2 makes the destination share the
// source object, a destination of epi_UNUSED removes the source item.
#ifndef TARSEL_PROCESSING_EPI_COPYCNV_H_
#define TARSEL_PROCESSING_EPI_COPYCNV_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_CopyCnv : public epi_Module {
 public:
  epi_CopyCnv() { approvedOnlyE = false; }
  epi_CopyCnv(const epi_CopyCnv& cnvA) : ert_RefCounted(), epi_Module() {
    approvedOnlyE = false;
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~epi_CopyCnv() override = default;

  // Copy converters only; copies the action list (not the module fields).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, "epi_CopyCnv version = 2.00", one text line per
  // action, "end_of_list" and the end line; binary the version, the count
  // and the actions.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { actionsE.clear(); }
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The action's text line: "copy      " / "reference " + source name +
  // "\tto " + destination name, or "remove    " + source name.
  ebs_String convert(const ebs_IntArr& actionA) const;
  // Appends the action of one text line: "remove <id>", "copy <id> [to]
  // <id>" or "reference <id> [to] <id>".
  void addAction(const ebs_String& lineA);

  // The record "epi_CopyCnv" (0xB003).
  static const ebs_ClassId& staticClassId();

  std::vector<ebs_IntArr> actionsE;
};

#endif  // TARSEL_PROCESSING_EPI_COPYCNV_H_
