// The list of the shared items of a module list, searched by name.
#ifndef TARSEL_PROCESSING_EPI_SHAREDITEMMANAGER_H_
#define TARSEL_PROCESSING_EPI_SHAREDITEMMANAGER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/modules/processing/epi_shareditem.h"

class epi_SharedItemManager : public ebs_Object {
 public:
  epi_SharedItemManager() = default;
  epi_SharedItemManager(const epi_SharedItemManager& managerA)
      : ert_RefCounted(), ebs_Object(), listE(managerA.listE) {}
  ~epi_SharedItemManager() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "shared item list = " and the list.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { listE.collectivate(); }
  void free() override { listE.free(); }
  virtual epi_SharedItemManager& operator=(const epi_SharedItemManager& managerA);

  // The position of the first item whose name is |nameA| (exactly); -1
  // when there is none.
  int32 find(const ebs_String& nameA) const;
  // The object of the first item of the name; empty when there is none.
  ebs_ObjectPtr sharedObject(const ebs_String& nameA) const;

  // The record "epi_SharedItemManager" (0xB023).
  static const ebs_ClassId& staticClassId();

  // Of epi_SharedItem objects.
  ebs_ObjectList listE;
};

#endif  // TARSEL_PROCESSING_EPI_SHAREDITEMMANAGER_H_
