/*
 * Runs, copies, stores and reads a list of member modules. The base's in shares the caller's
 * carrier into dcrE and then calls inProcess, which works on dcrE by flow type and mode; out later
 * hands that result back, after outProcess has produced it first for a source list. The flow type
 * is derived from the first and last member and kept in flowTypeE, so it has to be refreshed
 * whenever the members change. Assignment and reading build the new members aside, then put them
 * in place and finish with adoptMembers, which points the members back at this list.
 */
#include "tarsel_legacy/modules/processing/epi_modulelist.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectflist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/processing/epi_generalmodule.h"

namespace {

// Runs the member on the carrier: in, then the carrier takes its out.
void moduleListRun(const epi_Module& moduleA, epi_CommonDCR& carrierA) {
  epi_runModule(moduleA, carrierA);
}

// Either list class is accepted: the two are tested separately, and the callers then treat the
// object as a collection.
bool moduleListIsList(const ebs_ClassId& classIdA) {
  return classIdA.isDerivedFrom(ebs_ObjectFList::staticClassId()) ||
         classIdA.isDerivedFrom(ebs_ObjectList::staticClassId());
}

}  // namespace

const ebs_ClassId& epi_ModuleList::staticClassId() { return epi_classIdArr[0x10]; }

// The bases start fresh and the assignment does all the copying, so the new list gets its own
// members with parentE pointing to it.
epi_ModuleList::epi_ModuleList(const epi_ModuleList& listA) : ert_RefCounted(), epi_Module() {
  operator=(static_cast<const ebs_Object&>(listA));
}

ebs_Object& epi_ModuleList::operator=(const ebs_Object& objectA) {
  if (this == &objectA) return *this;
  if (objectA.isA(staticClassId())) {
    const auto& sourceL = dynamic_cast<const epi_ModuleList&>(objectA);
    // The copies are completed before membersE is touched, so an error while creating or assigning
    // a member leaves this list as it was.
    std::vector<epi_ModulePtr> copiesL;
    for (const epi_ModulePtr& memberL : sourceL.membersE) {
      epi_ModulePtr copyL;
      copyL.create(memberL->classId());
      // The cast selects the virtual assignment through ebs_Object, so the copy takes the fields
      // of the member's own class and not just the module part.
      static_cast<ebs_Object&>(*copyL) = *memberL;
      copiesL.push_back(copyL);
    }
    membersE = copiesL;
    modeE = sourceL.modeE;
    // The qualified name is needed: the unqualified virtual assignment from a module leads back to
    // this operator and would never end.
    epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
    sharedItemManagerE = sourceL.sharedItemManagerE;
  } else if (moduleListIsList(objectA.classId())) {
    assignFromCollection(dynamic_cast<const ebs_ObjectCollection&>(objectA));
  } else {
    ebs_throwConversionError(
        "ebs_Object& epi_ModuleList::operator=( const ebs_Object& objectA ): ", objectA,
        staticClassId());
  }
  // The flow type is not copied from the source; it is worked out here from the new members.
  // sharedItem climbs through parentE, so the copies can't reach this list's items before this
  // step.
  adoptMembers();
  return *this;
}

void epi_ModuleList::assignFromCollection(const ebs_ObjectCollection& collectionA) {
  std::vector<epi_ModulePtr> copiesL;
  for (int32 i = 0; i < collectionA.size(); ++i) {
    const ebs_Object* elementL = collectionA[i];
    // Empty slots and elements that are no modules are skipped, so a collection of module,
    // integer, module gives two members.
    if (elementL == nullptr || !elementL->isA(epi_Module::staticClassId())) continue;
    epi_ModulePtr copyL;
    copyL.create(elementL->classId());
    static_cast<ebs_Object&>(*copyL) = *elementL;
    copiesL.push_back(copyL);
  }
  membersE = copiesL;
  // A provisional value: both callers run adoptMembers next, which derives the real flow type from
  // the new members.
  flowTypeE = epi_DATA_PROCESS;
  modeE = epi_SEQUENTIAL_PROCESSING;
  // A list taken from a plain collection also processes unapproved carriers, unlike a newly made
  // module list. Module id, graphics and shared items keep their old values.
  approvedOnlyE = false;
}

// Has to follow each wholesale replacement of membersE, since the members hold a plain pointer to
// their list.
void epi_ModuleList::adoptMembers() {
  for (epi_ModulePtr& memberL : membersE) memberL->parentE = this;
  updateFlowType();
}

void epi_ModuleList::updateFlowType() {
  if (membersE.empty()) {
    flowTypeE = epi_DATA_PROCESS;
  } else if (membersE.front()->dataFlowType() == epi_DATA_SOURCE) {
    flowTypeE = epi_DATA_SOURCE;
  } else if (membersE.back()->dataFlowType() == epi_DATA_SINK) {
    flowTypeE = epi_DATA_SINK;
  } else {
    flowTypeE = epi_DATA_PROCESS;
  }
}

const epi_Module& epi_ModuleList::module(int32 indexA) const {
  // For an empty list the bounds in the message read [ 0, -1 ], because the upper one is size() -
  // 1.
  if (indexA < 0 || indexA >= size()) {
    throw ert_RangeError(
        "const epi_Module& epi_ModuleList::module( int32 indexA ) const: indexA = %i is out of "
        "range [ 0, %i ] ",
        indexA, size() - 1);
  }
  return *membersE[static_cast<size_t>(indexA)];
}

epi_Module& epi_ModuleList::module(int32 indexA) {
  if (indexA < 0 || indexA >= size()) {
    throw ert_RangeError(
        "epi_Module& epi_ModuleList::module( int32 indexA ): indexA = %i is out of range [ 0, %i ] ",
        indexA, size() - 1);
  }
  return *membersE[static_cast<size_t>(indexA)];
}

epi_Module& epi_ModuleList::insert(int32 indexA, const ebs_ClassId& classIdA) {
  if (!classIdA.isDerivedFrom(epi_Module::staticClassId())) {
    // The name is replaced by an empty text when null, since %s must not be given a null pointer.
    throw ert_Error(
        "epi_Module& epi_ModuleList::insert( int32 indexA, const ebs_ClassId& classIdA ): cannot "
        "put class '%s' in module list since it is not derived from epi_Module",
        classIdA.name() != nullptr ? classIdA.name() : "");
  }
  // The index may equal size(): with two members, 0 and 1 insert before a member and 2 appends.
  // Both checks come before the list is changed.
  if (indexA < 0 || indexA > size()) {
    throw ert_RangeError(
        "epi_Module& epi_ModuleList::insert( int32 indexA, const ebs_ClassId& classIdA ): indexA = "
        "%i is out of range [ 0, %i ] ",
        indexA, size());
  }
  epi_ModulePtr newL;
  newL.create(classIdA);
  membersE.insert(membersE.begin() + indexA, newL);
  // newL and the entry in membersE refer to the same module, so the parent can be set through newL
  // and the returned reference stays good after newL is gone.
  newL->parentE = this;
  // This sees the member as newly created. If the caller changes what its dataFlowType answers
  // afterwards, flowTypeE keeps the old value until the next refresh.
  updateFlowType();
  return *newL;
}

void epi_ModuleList::collectivate() {
  for (epi_ModulePtr& memberL : membersE) memberL->collectivate();
  sharedItemManagerE.collectivate();
}

// With no members the flow type returns to epi_DATA_PROCESS, and inProcess then leaves the carrier
// as it came.
void epi_ModuleList::free() { membersE.clear(); updateFlowType(); }

void epi_ModuleList::freeWorkMemory() {
  for (epi_ModulePtr& memberL : membersE) memberL->freeWorkMemory();
}

bool epi_ModuleList::approved() const {
  if (membersE.empty()) return dcr().approved();
  return membersE.back()->approved();
}

void epi_ModuleList::setGraphics(const ebs_ObjectPtr& graphicsA) {
  epi_Module::setGraphics(graphicsA);
  // The members present now get the target; insert does not hand it to those added later.
  for (epi_ModulePtr& memberL : membersE) memberL->setGraphics(graphicsA);
}

void epi_ModuleList::reset() {
  for (epi_ModulePtr& memberL : membersE) memberL->reset();
}

ebs_ObjectPtr epi_ModuleList::sharedItem(const ebs_String& nameA) {
  // Index 0 is a hit, hence >= 0. An item of this list hides one of the same name further up the
  // chain of parents.
  if (sharedItemManagerE.find(nameA) >= 0) return sharedItemManagerE.sharedObject(nameA);
  return epi_Module::sharedItem(nameA);
}

void epi_ModuleList::inProcess() const {
  if (membersE.empty()) return;
  // A reference to the list's own carrier, so what the members leave in it is what out returns.
  epi_CommonDCR& carrierL = dcrE;
  if (flowTypeE == epi_DATA_SINK) {
    for (size_t i = 0; i + 1 < membersE.size(); ++i) moduleListRun(*membersE[i], carrierL);
    // The last member of a sink list only takes data in; its out is not called. With three
    // members, 0 and 1 run fully and 2 just receives the carrier.
    membersE.back()->in(carrierL);
    return;
  }
  if (flowTypeE == epi_DATA_SOURCE) {
    throw ert_Error(
        "void epi_ModuleList::inProcess() const: Data flow type is %s. Module cannot receive data.",
        epi_name(flowTypeE));
  }
  switch (modeE) {
    case epi_SEQUENTIAL_PROCESSING:
      // Each member works on the result of the one before it.
      for (const epi_ModulePtr& memberL : membersE) moduleListRun(*memberL, carrierL);
      return;
    case epi_SELECT_HIGHEST_CONFIDENCE:
    case epi_SELECT_FIRST_APPROVAL: {
      // The lowest finite float, so the first member with an ordinary confidence becomes the best
      // so far.
      float bestL = -FLT_MAX;
      epi_CommonDCR resultL;
      epi_CommonDCR bestCarrierL;
      for (const epi_ModulePtr& memberL : membersE) {
        // Each member starts again from the input; carrierL is not written before the loop is
        // over.
        resultL.copy(carrierL);
        moduleListRun(*memberL, resultL);
        // The first approved result ends the search whatever its confidence. If none is approved,
        // the comparison below has still kept the most confident one, and that is returned.
        if (modeE == epi_SELECT_FIRST_APPROVAL && resultL.approved()) {
          bestCarrierL = resultL;
          break;
        }
        // With >= a tie goes to the later member: 0.5 and 0.5 choose the second.
        if (resultL.confidence() >= bestL) {
          // Copied because resultL is filled anew in the next pass; the approved case above leaves
          // the loop and can use a plain assignment.
          bestCarrierL.copy(resultL);
          bestL = bestCarrierL.confidence();
        }
      }
      carrierL = bestCarrierL;
      return;
    }
    case epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT: {
      epi_GeneralModule wrapperL;
      epi_CommonDCR resultL;
      float bestL = -FLT_MAX;
      // Only the index and confidence of the best member are remembered, not its carrier. The
      // price is that the chosen member is run a second time after the loop.
      size_t bestIndexL = 0;
      for (size_t i = 0; i < membersE.size(); ++i) {
        wrapperL = static_cast<const epi_Module&>(*membersE[i]);
        wrapperL.attachmentE = membersE[i]->attachmentE;
        resultL.copy(carrierL);
        wrapperL.in(resultL);
        float confidenceL = wrapperL.out().confidence();
        // Here a tie stays with the earlier member: 0.5 and 0.5 choose index 0, unlike the plain
        // confidence mode.
        if (confidenceL > bestL) {
          bestL = confidenceL;
          bestIndexL = i;
        }
      }
      wrapperL = static_cast<const epi_Module&>(*membersE[bestIndexL]);
      wrapperL.attachmentE = membersE[bestIndexL]->attachmentE;
      // carrierL still holds the input, since the trial runs used resultL, so the chosen member
      // now produces the final result in it.
      moduleListRun(wrapperL, carrierL);
      return;
    }
  }
  // Reached when modeE holds a number outside the enum, which the cast in the binary read lets
  // through.
  throw ert_Error("unhandled module list mode '%s'", epi_name(modeE));
}

void epi_ModuleList::outProcess() const {
  // A processing list did its work in inProcess and its result is already in dcrE.
  if (membersE.empty() || flowTypeE == epi_DATA_PROCESS) return;
  if (flowTypeE == epi_DATA_SOURCE) {
    // A source list starts from the first member's out, and the remaining members then process
    // that carrier in turn.
    dcrE = membersE.front()->out();
    for (size_t i = 1; i < membersE.size(); ++i) moduleListRun(*membersE[i], dcrE);
    return;
  }
  throw ert_Error(
      "void epi_ModuleList::outProcess() const: Data flow type is %s. Module cannot submit data.",
      epi_name(flowTypeE));
}

int32 epi_ModuleList::executingMember(const ebs_String& commandA, const char* signatureA) const {
  int32 foundL = -1;
  // The scan goes on after a hit, because a second member knowing the command has to be found and
  // refused.
  for (size_t i = 0; i < membersE.size(); ++i) {
    if (!membersE[i]->canExecute(commandA)) continue;
    if (foundL >= 0) {
      throw ert_Error("%s:\nAmbiguous command '%s' in ModuleList\nMore than one submodule executes "
                      "command",
                      signatureA, commandA.cStr());
    }
    foundL = static_cast<int32>(i);
  }
  return foundL;
}

void* epi_ModuleList::execute(const ebs_String& commandA, void* argPtrA) {
  int32 memberL = executingMember(
      commandA,
      "const void* epi_ModuleList::execute( const ebs_String& commandA, const void* argPtrA )");
  // No member knows the command, so the base reports it as unmatched.
  if (memberL < 0) return epi_Module::execute(commandA, argPtrA);
  return membersE[static_cast<size_t>(memberL)]->execute(commandA, argPtrA);
}

ebs_ObjectPtr epi_ModuleList::execute(const ebs_String& commandA,
                                      const ebs_ObjectList& objectListA) {
  int32 memberL = executingMember(commandA,
                                  "ebs_ObjectPtr epi_ModuleList::execute( const ebs_String& "
                                  "commandA, const ebs_ObjectList& objectListA )");
  if (memberL < 0) return epi_Module::execute(commandA, objectListA);
  return membersE[static_cast<size_t>(memberL)]->execute(commandA, objectListA);
}

bool epi_ModuleList::canExecute(const ebs_String& commandA) const {
  for (const epi_ModulePtr& memberL : membersE) {
    // One hit is enough here, so the answer is also true for a command that two members know and
    // execute refuses.
    if (memberL->canExecute(commandA)) return true;
  }
  return false;
}

esm_OutStream& epi_ModuleList::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  // The binary form has no banners or end mark; the count written before the members tells read
  // where they stop. The order of these writes must match the order in read.
  if (!outA.ascii()) {
    outA.write(epi_moduleListVersion);
    outA.write(static_cast<uint32>(modeE));
    outA.write(size());
    for (const epi_ModulePtr& memberL : membersE) memberL->write(outA);
    sharedItemManagerE.write(outA);
    return outA;
  }
  ebs_version(outA, staticClassId(), epi_moduleListVersion, false);
  outA.write("module list mode = ");
  outA.write(epi_name(modeE));
  outA.write("\n");
  const std::string hashesL(80, '#');
  const std::string blankL = "#" + std::string(78, ' ') + "#";
  for (size_t i = 0; i < membersE.size(); ++i) {
    char bannerL[256];
    std::snprintf(bannerL, sizeof(bannerL), "#         ( %i )   Module %s",
                  static_cast<int>(i), membersE[i]->classId().name());
    std::string lineL(bannerL);
    // Filled to 79 characters so that the closing '#' is the 80th, in line with the frame. A
    // longer line gets its '#' straight after the text.
    if (lineL.size() < 79) lineL.append(79 - lineL.size(), ' ');
    lineL += "#";
    std::string blockL = "\n" + hashesL + "\n" + blankL + "\n" + lineL + "\n" + blankL + "\n" +
                         hashesL + "\n";
    outA.write(blockL.c_str());
    membersE[i]->write(outA);
    outA.write("\n");
  }
  // The text form stores no count, so this mark is what ends the member loop in read.
  outA.write("\nend_of_list\n");
  outA.write("shared item manager = ");
  sharedItemManagerE.write(outA);
  outA.write("\n#### END OF ");
  outA.write(staticClassId().name());
  outA.write(" ####\n");
  return outA;
}

esm_InStream& epi_ModuleList::read(esm_InStream& inA) {
  // Lists can hold lists, so each nested read passes here and is counted until it returns.
  epi_ReadDepthGuard guardL("esm_InStream& epi_ModuleList::read( esm_InStream& inA )");
  ebs_ClassId storedL;
  storedL.detect(inA);
  if (storedL.idE != 0 && storedL.isDerivedFrom(staticClassId())) {
    if (inA.ascii() && inA.match("epi_ModuleList via")) {
      ebs_ObjectRef refL;
      refL.read(inA);
      if (refL.empty()) {
        throw ert_Error(
            "esm_InStream& epi_ModuleList::read( esm_InStream& inA ): cannot convert file of '%s' "
            "to '%s'",
            "NULL", staticClassId().name());
      }
      // The assignment accepts a module list or an object list and adopts the members itself, so
      // this path can return at once.
      operator=(*refL.ptrE);
      return inA;
    }
    // Everything is read into a temporary, so a stream that breaks off halfway leaves this list
    // with its old members.
    epi_ModuleList readL;
    // Qualified so that only the module part is read; the virtual read would enter this function
    // again.
    readL.epi_Module::read(inA);
    int32 versionL = ebs_version(inA, staticClassId(), epi_moduleListVersion, false);
    if (inA.ascii()) {
      inA.check("module list mode =");
      inA >> readL.modeE;
      while (!inA.lookAhead("end_of_list")) {
        if (inA.eof()) {
          throw ert_Error(
              "epi_ModuleList::read( esm_InStream& inA ): unexpected end of file; 'end_of_list' "
              "expected");
        }
        epi_ModulePtr memberL;
        memberL.read(inA);
        // A member that is no module is refused with its class's name, where
        // the empty pointer could be put in the list: every later run would
        // then call through it.
        if (!memberL) {
          ebs_ClassId foundL;
          foundL.detect(inA);
          throw ert_Error(
              "epi_ModuleList::read( esm_InStream& inA ): '%s' is not derived from epi_Module",
              foundL.idE != 0 ? foundL.name() : "(no class)");
        }
        readL.membersE.push_back(memberL);
      }
      inA.check("end_of_list");
      // Version 2.00 (200) ends without shared items. readL's manager is then empty, and that
      // empty one replaces the old one below.
      if (versionL >= 201) {
        inA.check("shared item manager =");
        readL.sharedItemManagerE.read(inA);
      }
    } else {
      uint32 modeL = 0;
      int32 countL = 0;
      inA.read(modeL);
      inA.read(countL);
      readL.modeE = static_cast<epi_ModuleListMode>(modeL);
      // A count of zero or less reads no members.
      for (int32 i = 0; i < countL; ++i) {
        ebs_ClassId memberClassL;
        // The class decides what to create; the header stays in the stream for the member's own
        // read.
        memberClassL.detect(inA);
        epi_ModulePtr memberL;
        memberL.create(memberClassL);
        memberL->read(inA);
        readL.membersE.push_back(memberL);
      }
      if (versionL >= 201) readL.sharedItemManagerE.read(inA);
    }
    membersE = readL.membersE;
    modeE = readL.modeE;
    epi_Module::operator=(static_cast<const epi_Module&>(readL));
    sharedItemManagerE = readL.sharedItemManagerE;
  } else if (storedL.idE != 0 && moduleListIsList(storedL)) {
    ebs_ObjectFList listL;
    listL.read(inA);
    assignFromCollection(listL);
  } else {
    throw ert_Error(
        "esm_InStream& epi_ModuleList::read( esm_InStream& inA ): cannot convert file of '%s' to "
        "'%s'",
        storedL.idE != 0 ? storedL.name() : "", staticClassId().name());
  }
  // Members that came through readL have not been given a parent yet, and the flow type is still
  // the old one.
  adoptMembers();
  return inA;
}
