// The base of every processing module. A caller hands a carrier to the
// module with in, which shares the carrier's items into the module's own
// carrier and runs the input processing, and takes the result with out,
// which runs the output processing and hands back a carrier sharing the
// module's items. The usual pattern: module.in( dcr ); dcr = module.out().
#ifndef TARSEL_PROCESSING_EPI_MODULE_H_
#define TARSEL_PROCESSING_EPI_MODULE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

inline constexpr int32 epi_moduleVersion = 201;

// The deepest nesting of modules read within modules (lists, general
// modules, carriers held by data channels); a stream of nested headers
// would otherwise read until the stack runs out.
inline constexpr int32 epi_maxReadDepth = 64;

// Counts one nested module read while it lives; the one past the limit
// throws "<signatureA>: modules nested deeper than 64".
class epi_ReadDepthGuard {
 public:
  explicit epi_ReadDepthGuard(const char* signatureA);
  ~epi_ReadDepthGuard();
  epi_ReadDepthGuard(const epi_ReadDepthGuard&) = delete;
  epi_ReadDepthGuard& operator=(const epi_ReadDepthGuard&) = delete;
};

class epi_Module : public ebs_Object {
 public:
  epi_Module() = default;
  epi_Module(const epi_Module& moduleA);
  ~epi_Module() override = default;

  // Checks that the source is a module, then the most-derived class's typed
  // assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part every module's stored form starts with: header,
  // "epi_Module version =", "module id =", "process approved only =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also reads the forms without the block (approved-only false) and those
  // of version 2.00 with the two process masks.
  esm_InStream& read(esm_InStream& inA) override;

  // The module's own carrier.
  virtual epi_CommonDCR& dcr() const { return dcrE; }
  virtual void inProcess() const {}
  virtual void outProcess() const {}
  // Module id, graphics, attachment and approved-only; derived classes
  // route this to their whole assignment.
  virtual epi_Module& operator=(const epi_Module& moduleA);
  virtual bool approved() const { return dcr().approved(); }
  virtual epi_DataFlowType dataFlowType() const { return epi_DATA_PROCESS; }
  virtual void setGraphics(const ebs_ObjectPtr& graphicsA) { graphicsE = graphicsA; }
  virtual const ebs_ObjectPtr& graphics() const { return graphicsE; }
  virtual ebs_ObjectPtr getParameter(const ebs_String& idStringA) const;
  virtual void setParameter(const ebs_String& idStringA, const ebs_Object& valueA);
  // Shares the carrier's items into the module's own carrier (dcrE, also
  // where dcr() answers another one); skips the input processing of an
  // unapproved carrier when approved-only is set. Errors of the input
  // processing come back wrapped with the module's class name.
  virtual const epi_Module& in(const epi_CommonDCR& commonDCRA) const;
  // The output processing, then a carrier sharing the module's items with
  // its status; the module's own carrier loses its approval.
  virtual epi_CommonDCR out() const;
  virtual void reset() {}
  virtual void* execute(const ebs_String& commandA, void* argPtrA);
  virtual ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA);
  virtual bool canExecute(const ebs_String&) const { return false; }
  // The parent's item of the name; empty without a parent.
  virtual ebs_ObjectPtr sharedItem(const ebs_String& nameA);

  // The record "epi_Module" (0xB00F).
  static const ebs_ClassId& staticClassId();

  int32 moduleIdE = 0;
  bool approvedOnlyE = true;
  mutable epi_CommonDCR dcrE;
  ebs_ObjectPtr graphicsE;
  ebs_ObjectPtr attachmentE;
  // The enclosing list; not owned.
  epi_Module* parentE = nullptr;
};

// module.in( dcr ) done before: the carrier becomes the module's out.
epi_CommonDCR& epi_runModuleOut(const epi_Module& moduleA, epi_CommonDCR& commonDCRA);
inline epi_CommonDCR& operator>>(const epi_Module& moduleA, epi_CommonDCR& commonDCRA) {
  return epi_runModuleOut(moduleA, commonDCRA);
}
// Runs the module on the carrier: in, then the carrier takes its out.
epi_CommonDCR& epi_runModule(const epi_Module& moduleA, epi_CommonDCR& commonDCRA);

#endif  // TARSEL_PROCESSING_EPI_MODULE_H_
