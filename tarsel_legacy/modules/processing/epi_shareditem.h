// A named object that the members of a module list share: modules ask for
// it by name (epi_Module::sharedItem).
#ifndef TARSEL_PROCESSING_EPI_SHAREDITEM_H_
#define TARSEL_PROCESSING_EPI_SHAREDITEM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"

class epi_SharedItem : public ebs_Object {
 public:
  epi_SharedItem() = default;
  epi_SharedItem(const epi_SharedItem& itemA) : ert_RefCounted(), ebs_Object() { operator=(itemA); }
  ~epi_SharedItem() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for an item of this class or a derived one.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "name = ", "maintenance name = ", "shared ref = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  // Both names cleared, the object dropped.
  void free() override;
  // Both names and a clone of the object.
  virtual epi_SharedItem& operator=(const epi_SharedItem& itemA);

  // The record "epi_SharedItem" (0xB022).
  static const ebs_ClassId& staticClassId();

  ebs_String nameE;
  ebs_String maintenanceNameE;
  ebs_ObjectRef sharedRefE;
};

#endif  // TARSEL_PROCESSING_EPI_SHAREDITEM_H_
