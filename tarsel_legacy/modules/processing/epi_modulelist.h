// A module made of member modules: run in turn on one carrier, or each on a
// copy of the input keeping the best result by confidence or the first
// approved one. It owns the shared items its members look up by name, hands
// its graphics target down and forwards a command to the one member that
// knows it.
#ifndef TARSEL_PROCESSING_EPI_MODULELIST_H_
#define TARSEL_PROCESSING_EPI_MODULELIST_H_

#include <vector>

#include "tarsel_legacy/modules/processing/epi_module.h"
#include "tarsel_legacy/modules/processing/epi_moduleptr.h"
#include "tarsel_legacy/modules/processing/epi_shareditemmanager.h"

inline constexpr int32 epi_moduleListVersion = 201;

class epi_ModuleList : public epi_Module {
 public:
  epi_ModuleList() = default;
  epi_ModuleList(const epi_ModuleList& listA);
  ~epi_ModuleList() override = default;

  // From a module list: copies of its members, its mode, module fields and
  // shared items. From an object list: its modules, in order, as a
  // sequential list (other elements ignored). Other classes throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, the version, "module list mode =", each member after a
  // banner of '#' comment lines, "end_of_list", "shared item manager =",
  // and the closing comment line.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also "epi_ModuleList via" a stored list, and an object list.
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  // Deletes the members; mode and shared items stay.
  void free() override;
  void freeWorkMemory() override;
  void inProcess() const override;
  void outProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // The last member's; the own carrier's while empty.
  bool approved() const override;
  epi_DataFlowType dataFlowType() const override { return flowTypeE; }
  void setGraphics(const ebs_ObjectPtr& graphicsA) override;
  void reset() override;
  // The one member that can execute the command runs it; two or more throw,
  // none gives the base's error.
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) override;
  bool canExecute(const ebs_String& commandA) const override;
  // The manager's item of the name, else the parent's.
  ebs_ObjectPtr sharedItem(const ebs_String& nameA) override;

  int32 size() const { return static_cast<int32>(membersE.size()); }
  const epi_Module& module(int32 indexA) const;
  epi_Module& module(int32 indexA);
  // A new member of the class at the position (size appends).
  epi_Module& insert(int32 indexA, const ebs_ClassId& classIdA);

  // The record "epi_ModuleList" (0xB010).
  static const ebs_ClassId& staticClassId();

  epi_ModuleListMode modeE = epi_SEQUENTIAL_PROCESSING;
  epi_SharedItemManager sharedItemManagerE;

 private:
  void updateFlowType();
  void adoptMembers();
  void assignFromCollection(const ebs_ObjectCollection& collectionA);
  // Index of the one member that can execute the command; -1 when none.
  int32 executingMember(const ebs_String& commandA, const char* signatureA) const;

  std::vector<epi_ModulePtr> membersE;
  epi_DataFlowType flowTypeE = epi_DATA_PROCESS;
};

#endif  // TARSEL_PROCESSING_EPI_MODULELIST_H_
