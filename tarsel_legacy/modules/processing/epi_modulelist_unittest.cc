/*
 * Exercises module lists together with the data channels, general modules and shared items they
 * work with. Two kinds of member make results visible: a probe class that marks its carrier, knows
 * one command and can fail, and a data channel that answers with a carrier stored beforehand. The
 * probe belongs to a small class library that must be registered before a list can create it by
 * class id, so the tests using it call epiListProbeInit first. Image ids then show which member's
 * carrier came out of a run.
 */
#include "tarsel_legacy/modules/processing/epi_modulelist.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/processing/epi_datachannel.h"
#include "tarsel_legacy/modules/processing/epi_generalmodule.h"

namespace {

// A module class of a library of its own in a free slot: it knows one
// command, has a flow type, and may fail its input processing.
ebs_ClassId epiListProbeTable[] = {{0x5000, "exf_NoClass", "exf_NoClass"},
                                   {0x5001, "exf_Probe", "epi_Module"}};

// The public fields let a test set up each member after the list has created it.
class exf_Probe : public epi_Module {
 public:
  ebs_Object& operator=(const ebs_Object& objectA) override {
    const auto& sourceL = ebs_assignable<exf_Probe>(objectA, "exf_Probe::operator=: ");
    epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
    // Lists copy their members through this assignment, so a field left out here would be lost in
    // a copied list; the sink test relies on flowE arriving.
    commandE = sourceL.commandE;
    flowE = sourceL.flowE;
    failE = sourceL.failE;
    return *this;
  }
  epi_Module& operator=(const epi_Module& moduleA) override {
    // Leads the module assignment to the full one above, so the probe's own fields are copied on
    // that path as well.
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  const ebs_ClassId& classId() const override { return staticClassId(); }
  static const ebs_ClassId& staticClassId() { return epiListProbeTable[1]; }
  void inProcess() const override {
    // The text goes through %s, so a percent sign in it is not taken as a format.
    if (!failE.empty()) throw ert_Error("%s", failE.c_str());
    // The mark by which a test sees that this member's input processing ran.
    dcrE.set(epi_USER3, ebs_IntObj(1));
  }
  epi_DataFlowType dataFlowType() const override { return flowE; }
  bool canExecute(const ebs_String& commandA) const override {
    return commandA == commandE.c_str();
  }
  void* execute(const ebs_String& commandA, void* argPtrA) override {
    if (!canExecute(commandA)) return epi_Module::execute(commandA, argPtrA);
    // Returning itself lets a test tell which member took the command.
    return this;
  }

  std::string commandE;
  epi_DataFlowType flowE = epi_DATA_PROCESS;
  std::string failE;
};

ebs_Object* epiListProbeCreate(uint32 classIdA) {
  // With nothrow, running out of memory gives a null pointer instead of an exception.
  if (classIdA == 0x5001) return new (std::nothrow) exf_Probe;
  ebs_refuseCreate("exf", false, epiListProbeTable, 2, classIdA);
}

void epiListProbeInit() {
  // Several tests call this in one process, and the flag keeps the library from being registered
  // twice.
  static bool doneL = false;
  if (doneL) return;
  doneL = true;
  ebs_registerLib(0x005, epiListProbeTable, 2, epiListProbeCreate);
}

// A probe member at the end of |listA|.
exf_Probe& epiListAddProbe(epi_ModuleList& listA, const char* commandA,
                           epi_DataFlowType flowA = epi_DATA_PROCESS) {
  // insert derives the list's flow type here, before flowE is set below. The list notices flowA
  // only at a later refresh, such as another insert or a copy.
  auto& probeL = static_cast<exf_Probe&>(listA.insert(listA.size(), exf_Probe::staticClassId()));
  probeL.commandE = commandA;
  probeL.flowE = flowA;
  // Unapproved carriers are to be processed too; a carrier that starts in a source probe has no
  // approval.
  probeL.approvedOnlyE = false;
  return probeL;
}

// An approved carrier with the image id and the confidence.
epi_CommonDCR epiListCarrier(int32 idA, float confidenceA, bool approvedA = true) {
  epi_CommonDCR dcrL;
  dcrL.imageID(idA);
  dcrL.confidence(confidenceA);
  dcrL.approved(approvedA);
  return dcrL;
}

// A data channel of size 1 holding |dcrA|: as a member it answers every
// carrier with that one.
void epiListAddAnswer(epi_ModuleList& listA, const epi_CommonDCR& dcrA) {
  epi_DataChannel channelL;
  // A new channel has size 0 and would drop the carrier.
  channelL.maxBufferSize(1);
  // Set before in, so that an unapproved answer would be stored as well.
  channelL.approvedOnlyE = false;
  channelL.in(dcrA);
  // The cast selects the virtual assignment, which brings the buffered carrier along into the new
  // member.
  static_cast<ebs_Object&>(listA.insert(listA.size(), epi_DataChannel::staticClassId())) = channelL;
}

class EpiModuleListTest : public ::testing::Test {
 protected:
};

TEST_F(EpiModuleListTest, DataChannelBuffersInOrder) {
  epi_DataChannel channelL;
  EXPECT_EQ(channelL.dataFlowType(), epi_DATA_CONTAINER);
  channelL.in(epiListCarrier(1, 0.1f));
  EXPECT_TRUE(channelL.isEmpty());  // no size: everything dropped
  channelL.maxBufferSize(2);
  channelL.in(epiListCarrier(2, 0.1f, false));  // approved only: not stored
  // The channel has room for two, so 3 and 4 are stored and 5 is dropped: a full channel keeps its
  // old carriers.
  for (int32 idL : {3, 4, 5}) channelL.in(epiListCarrier(idL, 0.1f));
  EXPECT_TRUE(channelL.isFull());
  EXPECT_EQ(channelL[1].imageID(), 4);
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { channelL[2]; }),
            "ert_RangeError epi_CommonDCR epi_DataChannel::operator[]( int32 indexA ) const: "
            "indexA = '2' is out of range [0,1]");
  // Stored and read back in both forms, with the carriers.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_DataChannel backL =
        tarselValueRead<epi_DataChannel>(tarselObjectBytes(channelL, typeL), typeL);
    EXPECT_EQ(backL.maxBufferSize(), 2);
    // ASSERT ends the test before an element is read that may not be there.
    ASSERT_EQ(backL.bufferSize(), 2);
    EXPECT_EQ(backL[0].imageID(), 3);
  }
  // Reading into a full channel of the same size yields the stored
  // carriers, not the ones it held before.
  epi_DataChannel storedL;
  storedL.maxBufferSize(2);
  for (int32 idL : {8, 9}) storedL.in(epiListCarrier(idL, 0.1f));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_DataChannel fullL;
    // fullL now holds 3 and 4 and has no room left, so the read has to clear it before it can take
    // 8 and 9.
    static_cast<ebs_Object&>(fullL) = channelL;
    tarselReadValue(fullL, tarselObjectBytes(storedL, typeL), typeL);
    ASSERT_EQ(fullL.bufferSize(), 2);
    EXPECT_EQ(fullL[0].imageID(), 8);
    EXPECT_EQ(fullL[1].imageID(), 9);
  }
  // A copy holds every buffered carrier, also the unapproved ones that a
  // channel passing every carrier stored: the copy takes the module fields
  // before it stores them.
  epi_DataChannel openL;
  openL.approvedOnlyE = false;
  openL.maxBufferSize(2);
  // Stored although unapproved, because approvedOnlyE was switched off first.
  openL.in(epiListCarrier(7, 0.1f, false));
  epi_DataChannel copyL;
  static_cast<ebs_Object&>(copyL) = openL;
  ASSERT_EQ(copyL.bufferSize(), 1);
  EXPECT_EQ(copyL[0].imageID(), 7);
  EXPECT_FALSE(copyL.approvedOnlyE);
  // Carriers leave in the order they came: 3, then 4.
  epi_CommonDCR outL = channelL.out();
  EXPECT_EQ(outL.imageID(), 3);
  EXPECT_TRUE(outL.approved());
  EXPECT_EQ(channelL.out().imageID(), 4);
  // Both carriers are gone by now, and an empty channel answers with an unapproved one.
  EXPECT_FALSE(channelL.out().approved());
  EXPECT_FALSE(channelL.approved());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { channelL.maxBufferSize(-1); }),
            "ert_Error void epi_DataChannel::maxBufferSize( int32 sizeA ): sizeA = -1 < 0");
  // Any size can be set: only stored carriers take memory.
  channelL.maxBufferSize(INT32_MAX);
  EXPECT_EQ(channelL.maxBufferSize(), INT32_MAX);
  // Back at size 0 the channel drops what it is given, as it did at the start.
  channelL.maxBufferSize(0);
  channelL.in(epiListCarrier(6, 0.1f));
  EXPECT_TRUE(channelL.isEmpty());
}

TEST_F(EpiModuleListTest, ModesChooseTheResult) {
  struct Case {
    epi_ModuleListMode mode;
    float first;
    float second;
    // The image id of the answer that should win. The input carries id 0, so 1 and 2 point to the
    // first and second member.
    int32 expectedId;
  } casesL[] = {
      {epi_SEQUENTIAL_PROCESSING, 0.5f, 0.5f, 2},
      {epi_SELECT_HIGHEST_CONFIDENCE, 0.5f, 0.5f, 2},  // ties: the later
      {epi_SELECT_HIGHEST_CONFIDENCE, 0.7f, 0.5f, 1},
      {epi_SELECT_FIRST_APPROVAL, 0.3f, 0.9f, 1},  // stops at the first approved
      {epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT, 0.5f, 0.5f, 1},  // ties: the earlier
      {epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT, 0.2f, 0.5f, 2},
  };
  for (const Case& caseL : casesL) {
    epi_ModuleList listL;
    listL.modeE = caseL.mode;
    // Both answers are approved. In the first-approval row 0.3 therefore wins over 0.9, while in
    // the sequential row the second channel replaces whatever the first one passed on.
    epiListAddAnswer(listL, epiListCarrier(1, caseL.first));
    epiListAddAnswer(listL, epiListCarrier(2, caseL.second));
    epi_CommonDCR dcrL = epiListCarrier(0, 0.0f);
    epi_runModule(listL, dcrL);
    EXPECT_EQ(dcrL.imageID(), caseL.expectedId) << epi_name(caseL.mode) << " " << caseL.first;
  }
}

TEST_F(EpiModuleListTest, EmptyListsCommandsAndMembers) {
  epi_ModuleList listL;
  epi_CommonDCR dcrL = epiListCarrier(4, 0.5f);
  // With no members the carrier comes back with its id and its approval.
  epi_runModule(listL, dcrL);
  EXPECT_EQ(dcrL.imageID(), 4);
  EXPECT_TRUE(dcrL.approved());
  EXPECT_FALSE(listL.canExecute("set range"));
  // No member can take the command, so the message is that of the base class.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { listL.execute("set range", nullptr); }),
            "ert_Error virtual void* epi_Module::execute( const ebs_String& commandA, void* ): no "
            "function matches command 'set range'");
  // An empty list has no valid index; its upper bound prints as -1.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { listL.module(0); }),
            "ert_RangeError epi_Module& epi_ModuleList::module( int32 indexA ): indexA = 0 is out "
            "of range [ 0, -1 ] ");
  // Index 0 would be allowed here, so it is the class that is refused.
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { listL.insert(0, epi_CommonDCR::staticClassId()); }),
            "ert_Error epi_Module& epi_ModuleList::insert( int32 indexA, const ebs_ClassId& "
            "classIdA ): cannot put class 'epi_CommonDCR' in module list since it is not derived "
            "from epi_Module");
  // Taking the address of parentE[0] gives parentE itself, so this checks that a new member points
  // to its list.
  EXPECT_EQ(&listL.insert(0, epi_DataChannel::staticClassId()).parentE[0], &listL);
}

TEST_F(EpiModuleListTest, CommandsGoToTheOneMemberThatKnowsThem) {
  epiListProbeInit();
  epi_ModuleList listL;
  // This reference is used again after more members were inserted; it stays good because the list
  // holds pointers, not the modules themselves.
  exf_Probe& rangeL = epiListAddProbe(listL, "set range");
  epiListAddProbe(listL, "set roll");
  EXPECT_TRUE(listL.canExecute("set roll"));
  // The probe returns its own address, which shows that the first member ran the command.
  EXPECT_EQ(listL.execute("set range", nullptr), &rangeL);
  // A second member with the same command makes it ambiguous from here on.
  epiListAddProbe(listL, "set roll");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { listL.execute("set roll", nullptr); }),
            "ert_Error const void* epi_ModuleList::execute( const ebs_String& commandA, const "
            "void* argPtrA ):\nAmbiguous command 'set roll' in ModuleList\nMore than one "
            "submodule executes command");
  // An object list as argument selects the other overload, whose message carries its own
  // signature.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { listL.execute("set roll", ebs_ObjectList()); }),
            "ert_Error ebs_ObjectPtr epi_ModuleList::execute( const ebs_String& commandA, const "
            "ebs_ObjectList& objectListA ):\nAmbiguous command 'set roll' in ModuleList\nMore "
            "than one submodule executes command");
  // A general module wrapping the list forwards the commands.
  epi_GeneralModule generalL;
  // The cast selects the assignment that takes a module.
  generalL = static_cast<const epi_Module&>(listL);
  EXPECT_TRUE(generalL.canExecute("set range"));
  // The check is for some result, not for the address of rangeL.
  EXPECT_NE(generalL.execute("set range", nullptr), nullptr);
  // A member's failure comes back with the list's name and the member's.
  epi_ModuleList failingL;
  epiListAddProbe(failingL, "").failE = "broken";
  epi_CommonDCR dcrL = epiListCarrier(1, 0.5f);
  // The errors are wrapped from the inside out: the probe throws "broken", its in adds
  // 'exf_Probe', and the list's in puts 'epi_ModuleList' in front.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { failingL.in(dcrL); }),
            "ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) const: "
            "In module 'epi_ModuleList':\n-> ert_Error const epi_Module& epi_Module::in( const "
            "epi_CommonDCR& commonDCRA ) const: In module 'exf_Probe':\n-> ert_Error broken");
}

TEST_F(EpiModuleListTest, SourceAndSinkLists) {
  epiListProbeInit();
  epi_ModuleList sourceL;
  epiListAddProbe(sourceL, "", epi_DATA_SOURCE);
  // This insert also refreshes the flow type. The first probe became a source after its own
  // insert, so the list finds out only now.
  epiListAddProbe(sourceL, "");
  EXPECT_EQ(sourceL.dataFlowType(), epi_DATA_SOURCE);
  epi_CommonDCR dcrL = epiListCarrier(1, 0.5f);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { sourceL.in(dcrL); }),
            "ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) const: "
            "In module 'epi_ModuleList':\n-> ert_Error void epi_ModuleList::inProcess() const: "
            "Data flow type is epi_DATA_SOURCE. Module cannot receive data.");
  // It produces data: the first member's out run through the others.
  epi_CommonDCR producedL = sourceL.out();
  // Just out is called on the first probe, so the mark was set by the second one, which ran on the
  // first one's output.
  EXPECT_TRUE(producedL.isId(epi_USER3));
  epi_ModuleList builtL;
  epiListAddProbe(builtL, "");
  // The probe turns into a sink after the insert, so builtL itself still counts as processing; the
  // copy below works the type out anew.
  epiListAddProbe(builtL, "", epi_DATA_SINK);
  epi_ModuleList sinkL(builtL);  // the flow type follows the members' classes
  EXPECT_EQ(sinkL.dataFlowType(), epi_DATA_SINK);
  sinkL.in(dcrL);
  // The sink's own carrier has the mark, so the last member received the data and processed it.
  EXPECT_TRUE(sinkL.module(1).dcr().isId(epi_USER3));
  // A sink list takes data in but has none to give, so asking for its output throws.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { sinkL.out(); }),
            "ert_Error void epi_ModuleList::outProcess() const: Data flow type is epi_DATA_SINK. "
            "Module cannot submit data.");
}

TEST_F(EpiModuleListTest, SharedItemsByName) {
  epi_ModuleList outerL;
  // Two items share the name "a" and one has an empty name; the values 1, 2 and 3 tell them apart.
  for (auto [nameL, valueL] : {std::pair<const char*, int32>{"a", 1}, {"a", 2}, {"", 3}}) {
    epi_SharedItem itemL;
    itemL.nameE = nameL;
    itemL.sharedRefE.assign(ebs_IntObj(valueL));
    outerL.sharedItemManagerE.listE.append().assign(itemL);
  }
  epi_ModuleList& innerL =
      static_cast<epi_ModuleList&>(outerL.insert(0, epi_ModuleList::staticClassId()));
  // The channel sits in the inner list, which has no shared items, so its lookups go from the
  // inner list on to the outer one.
  epi_Module& memberL = innerL.insert(0, epi_DataChannel::staticClassId());
  // The first of equal names; the empty name; the chain of parents.
  EXPECT_EQ(static_cast<ebs_IntObj&>(*memberL.sharedItem("a")).valueE, 1);
  EXPECT_EQ(static_cast<ebs_IntObj&>(*memberL.sharedItem("")).valueE, 3);
  // Neither list has "b", and the outermost one has no parent, so the result is an empty pointer.
  EXPECT_FALSE(memberL.sharedItem("b"));
  EXPECT_EQ(outerL.sharedItemManagerE.find("b"), -1);
  // An empty name is not found in an empty manager, so -1 here differs from the hit on the unnamed
  // item above.
  EXPECT_EQ(epi_SharedItemManager().find(""), -1);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_SharedItemManager backL = tarselValueRead<epi_SharedItemManager>(
        tarselObjectBytes(outerL.sharedItemManagerE, typeL), typeL);
    ASSERT_EQ(backL.listE.size(), 3);
    EXPECT_EQ(static_cast<ebs_IntObj&>(*backL.sharedObject("a")).valueE, 1);
    // The unnamed item is the third, so its index is 2 and the stored order has been kept.
    EXPECT_EQ(backL.find(""), 2);
  }
}

TEST_F(EpiModuleListTest, StoredListsRoundTrip) {
  epi_ModuleList listL;
  // Not the default mode, so a read that left modeE alone would be noticed.
  listL.modeE = epi_SELECT_HIGHEST_CONFIDENCE;
  epiListAddAnswer(listL, epiListCarrier(1, 0.5f));
  epi_SharedItem itemL;
  itemL.nameE = "shared";
  // The item has a name but no object; the checks below just look for the name.
  listL.sharedItemManagerE.listE.append().assign(itemL);
  std::string textL = tarselObjectBytes(listL, esm_IO_ASCII);
  EXPECT_NE(textL.find("module list mode = epi_SELECT_HIGHEST_CONFIDENCE\n"), std::string::npos);
  EXPECT_NE(textL.find("#         ( 0 )   Module epi_DataChannel"), std::string::npos);
  EXPECT_NE(textL.find("\nend_of_list\nshared item manager = "), std::string::npos);
  // The closing comment line with the line break before and after it is 33 characters long.
  EXPECT_EQ(textL.substr(textL.size() - 33), "\n#### END OF epi_ModuleList ####\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_ModuleList backL =
        tarselValueRead<epi_ModuleList>(tarselObjectBytes(listL, typeL), typeL);
    ASSERT_EQ(backL.size(), 1);
    EXPECT_EQ(backL.modeE, epi_SELECT_HIGHEST_CONFIDENCE);
    // The members must point to the list that was read, not to the temporary one used while
    // reading.
    EXPECT_EQ(backL.module(0).parentE, &backL);
    EXPECT_EQ(backL.sharedItemManagerE.find("shared"), 0);
  }
  // Without "end_of_list"; version 2.00 without the manager line.
  const size_t listEndL = textL.find("\nend_of_list\nshared item manager");
  // Cut off just before the end mark, so the reader meets the end of the text while still looking
  // for members.
  std::string truncatedL = textL.substr(0, listEndL);
  epi_ModuleList keptL;
  epiListAddAnswer(keptL, epiListCarrier(1, 0.5f));
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(keptL, truncatedL, esm_IO_ASCII); }),
            "ert_Error epi_ModuleList::read( esm_InStream& inA ): unexpected end of file; "
            "'end_of_list' expected");
  // The failed read left the earlier member in place.
  EXPECT_EQ(keptL.size(), 1);
  // The mark with its two line breaks takes 13 characters, so this text ends right after it and
  // has no manager line.
  std::string oldL = textL.substr(0, listEndL + 13);
  // Old and new text are both 29 characters long, and only the list's version changes; the module
  // part keeps 2.01.
  oldL.replace(oldL.find("epi_ModuleList version = 2.01"), 29, "epi_ModuleList version = 2.00");
  epi_ModuleList oldListL = tarselValueRead<epi_ModuleList>(oldL, esm_IO_ASCII);
  EXPECT_EQ(oldListL.size(), 1);
  // Nothing was read for the manager, so it is empty.
  EXPECT_EQ(oldListL.sharedItemManagerE.find("shared"), -1);
  // An integer object is neither a module list nor an object list, so the class found in the
  // stream is named and refused.
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(keptL, "ebs_IntObj 3", esm_IO_ASCII); }),
            "ert_Error esm_InStream& epi_ModuleList::read( esm_InStream& inA ): cannot convert "
            "file of 'ebs_IntObj' to 'epi_ModuleList'");
}

TEST_F(EpiModuleListTest, DeeplyNestedModulesAreRefused) {
  // Binary headers of general modules, each wrapping the next.
  const std::string headerL =
      tarselValueBytes(epi_GeneralModule::staticClassId(), esm_IO_BINARY);
  std::string nestedL;
  // 200 headers go well past the limit of 64, so the read has to stop long before the data runs
  // out.
  for (int32 i = 0; i < 200; ++i) nestedL += headerL;
  epi_GeneralModule generalL;
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(generalL, nestedL, esm_IO_BINARY); }),
            "ert_Error esm_InStream& epi_GeneralModule::read( esm_InStream& inA ): modules nested "
            "deeper than 64");
  std::string listsL;
  // Each "via" sends the reader on to another stored object, so this text nests without containing
  // a single member.
  for (int32 i = 0; i < 100; ++i) listsL += "epi_ModuleList via ";
  epi_ModuleList listL;
  // Only the end of the message is compared, so the test does not depend on which nested read hits
  // the limit.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(listL, listsL, esm_IO_ASCII); })
                .find("modules nested deeper than 64"),
            std::string::npos);
}

TEST_F(EpiModuleListTest, GeneralModuleForwardsToItsModule) {
  epi_GeneralModule emptyL;
  // Unlike a plain module, an empty general module starts with approvedOnlyE false.
  EXPECT_FALSE(emptyL.approvedOnlyE);
  // Without a module inside there is nothing to store, not even a header.
  EXPECT_EQ(tarselObjectBytes(emptyL, esm_IO_ASCII), "");
  EXPECT_FALSE(emptyL.canExecute("set range"));
  epi_CommonDCR dcrL = epiListCarrier(5, 0.1f, false);
  epi_runModule(emptyL, dcrL);
  // The unapproved carrier passes through the empty module unchanged in its id.
  EXPECT_EQ(dcrL.imageID(), 5);
  epi_ModuleList listL;
  epiListAddAnswer(listL, epiListCarrier(8, 0.5f));
  std::string textL = tarselObjectBytes(listL, esm_IO_ASCII);
  // The text of a plain module list is read directly: the general module adds no form of its own,
  // and the comparisons below confirm it for text and binary.
  epi_GeneralModule generalL = tarselValueRead<epi_GeneralModule>(textL, esm_IO_ASCII);
  ASSERT_TRUE(generalL.moduleE);
  EXPECT_EQ(generalL.moduleE->classId().idE, epi_ModuleList::staticClassId().idE);
  EXPECT_EQ(generalL.dataFlowType(), epi_DATA_PROCESS);
  EXPECT_EQ(tarselObjectBytes(generalL, esm_IO_ASCII), textL);
  const std::string binaryL = tarselObjectBytes(generalL, esm_IO_BINARY);
  EXPECT_EQ(binaryL, tarselObjectBytes(*generalL.moduleE, esm_IO_BINARY));
  epi_GeneralModule binaryBackL = tarselValueRead<epi_GeneralModule>(binaryL, esm_IO_BINARY);
  // Checked with ASSERT because the next line follows the pointer.
  ASSERT_TRUE(binaryBackL.moduleE);
  EXPECT_EQ(static_cast<epi_ModuleList&>(*binaryBackL.moduleE).size(), 1);
  epi_CommonDCR inputL = epiListCarrier(0, 0.0f);
  epi_runModule(generalL, inputL);
  // The run reaches the channel inside the list, whose stored answer replaces input id 0 by 8.
  EXPECT_EQ(inputL.imageID(), 8);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              static_cast<ebs_Object&>(generalL) = ebs_IntObj(1);
            }),
            "ert_Error ebs_Object& epi_GeneralModule::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_IntObj&' into 'epi_Module&'");
  // The refused assignment did not cost the general module the module it held.
  EXPECT_TRUE(generalL.moduleE);
}

}  // namespace
