/*
 * Tests the binary and the multi-class classifier module with classifiers whose results are set by
 * hand. Small helpers build a landmarked carrier and a three-class classifier, and read one value
 * back from the class info. The first two tests send carriers through in() and out(), compare the
 * stored items, and run the commands with their error texts. The last one covers the stored forms
 * of the multi-class module. Each test calls vcl_init before it uses a module, so that the library
 * is registered.
 */
#include "tarsel_legacy/modules/classifier/vcl_multiclassifiermodule.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intassoc.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifiermodule.h"
#include "tarsel_legacy/modules/classifier/vcl_binswitch.h"
#include "tarsel_legacy/modules/classifier/vcl_startup.h"
#include "tarsel_legacy/modules/classifier/vcl_testsupport.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// A landmarked carrier: a grey image and a graph, and chroma when asked.
epi_CommonDCR vclModuleCarrier(bool uvA = false) {
  // Pixel values and nodes do not matter here: the fixed classifiers return their set results and
  // at most note the class of the image.
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_BYTE_IMAGE, eim_ByteImage(4, 4));
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, egp_SpatialGraph());
  if (uvA) dcrL.set(epi_MAIN_UV_IMAGE, eim_UVByteImage(2, 2));
  dcrL.approved(true);
  return dcrL;
}

VclFixedMultiClassifier vclModuleThreeClasses() {
  // Class 1, "wide", is the winner with 0.7. The class value keeps its default, the lowest float,
  // so process reports none until a test sets one.
  VclFixedMultiClassifier classifierL;
  classifierL.valuesE = {0.1f, 0.7f, 0.2f};
  classifierL.tagsE = {"narrow", "wide", "round"};
  classifierL.winnerE = 1;
  return classifierL;
}

float vclModuleInfo(const epi_CommonDCR& dcrA, int32 keyA) {
  const auto& setL = static_cast<const ebs_ObjectSet&>(dcrA.get(epi_CLASS_INFO));
  const ebs_Object* itemL = setL[keyA];
  // -1 marks a missing key. The values used in these tests are positive, so a missing entry shows
  // up as a failed comparison and not as a null access.
  return itemL != nullptr ? static_cast<const ebs_FloatObj&>(*itemL).valueE : -1.0f;
}

}  // namespace

TEST(VclClassifierModuleTest, BinaryModuleScoresAndCommands) {
  vcl_init();
  vcl_BinClassifierModule moduleL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.in(vclModuleCarrier()); }).find("detector is missing"),
            std::string::npos);
  const ebs_String tagL("get class tag");
  // The binary module throws here, whereas the multi-class module without a classifier answers the
  // same command with an empty string.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.execute(tagL, nullptr); }).find("detector is missing"),
            std::string::npos);
  // A switch can be attached because the reference takes other object classes; the wrong class is
  // only noticed when the module runs.
  moduleL.classifierE.assign(vcl_BinSwitch());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.in(vclModuleCarrier()); })
                .find("incorrect classifier attached (vcl_BinSwitch); must be vcl_BinClassifier"),
            std::string::npos);
  moduleL.classifierE.assign(VclFixedBinClassifier(0.625f));
  EXPECT_FLOAT_EQ(moduleL.in(vclModuleCarrier()).out().confidence(), 0.625f);
  int32 zeroL = 0;
  int32 oneL = 1;
  // The binary module has a single tag: a null argument and index 0 both give it, and index 1 is
  // already out of range.
  EXPECT_STREQ(static_cast<const char*>(moduleL.execute(tagL, nullptr)), "narrow");
  EXPECT_STREQ(static_cast<const char*>(moduleL.execute(tagL, &zeroL)), "narrow");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.execute(tagL, &oneL); })
                .find("const void* vcl_BinClassifierModule::execute( const ebs_String& commandA, "
                      "const void* argPtrA ):\nindex out of range"),
            std::string::npos);
  EXPECT_TRUE(moduleL.canExecute(tagL));
  EXPECT_FALSE(moduleL.canExecute(ebs_String("get class type")));
  // Colour preferred and a UV image present: the classifier gets a
  // segmented colour image.
  moduleL.passColorImageE = true;
  moduleL.in(vclModuleCarrier(true));
  EXPECT_EQ(VclFixedBinClassifier::lastImageClassE, "eim_SegmLCByteImage");
  // The colour preference is still on, but without a UV image the classifier gets the grey image.
  moduleL.in(vclModuleCarrier(false));
  EXPECT_EQ(VclFixedBinClassifier::lastImageClassE, "eim_ByteImage");
  // Stored forms; "pass color image =" is optional in text.
  vcl_BinClassifierModule storedL;
  storedL.passColorImageE = true;
  // Each form is read into a new module and written again; equal bytes show that nothing was lost
  // on the way.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(storedL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vcl_BinClassifierModule>(bytesL, typeL), typeL), bytesL);
  }
  std::string textL = tarselObjectBytes(storedL, esm_IO_ASCII);
  const size_t atL = textL.find("pass color image = true\n");
  ASSERT_NE(atL, std::string::npos) << textL;
  textL.erase(atL, std::string("pass color image = true\n").size());
  vcl_BinClassifierModule keptL;
  // Set before reading, so that the check below can tell a value left alone from one reset to
  // false by the missing line.
  keptL.passColorImageE = true;
  tarselReadValue(keptL, textL, esm_IO_ASCII);
  EXPECT_TRUE(keptL.passColorImageE);
}

TEST(VclClassifierModuleTest, MultiClassModuleItemsAndTypes) {
  vcl_init();
  vcl_MultiClassifierModule moduleL;
  moduleL.classifierE.assign(vclModuleThreeClasses());
  // Without an assoc: types index + 32768, the info keyed by them.
  EXPECT_EQ(moduleL.classType(2), 32770);
  epi_CommonDCR dcrL = vclModuleCarrier();
  // Old items are planted under both ids, to show that a run removes them even when it has no new
  // class value to store.
  dcrL.set(epi_CLASS_VALUE, ebs_FloatObj(9.0f));
  dcrL.set(0x20E, ebs_FloatObj(9.0f));
  const epi_CommonDCR outL = moduleL.in(dcrL).out();
  EXPECT_FALSE(outL.isId(epi_CLASS_VALUE));  // no class value: the old one removed
  EXPECT_FALSE(outL.isId(0x20E));
  // The winner has index 1, so its type is 1 + 32768 = 32769.
  EXPECT_EQ(static_cast<const ebs_IntObj&>(outL.get(epi_CLASS_TYPE)).valueE, 32769);
  EXPECT_FLOAT_EQ(vclModuleInfo(outL, 32768), 0.1f);
  EXPECT_FLOAT_EQ(vclModuleInfo(outL, 32770), 0.2f);
  // 0.75 is the fixed return value of the test classifier's process, which the module passes on as
  // the confidence.
  EXPECT_FLOAT_EQ(outL.confidence(), 0.75f);
  // An assoc: the key of a tag it holds, index + 32768 for the others; the
  // class value under its extra id too.
  ebs_IntAssoc assocL;
  // Only "wide", index 1, gets a key of its own. Its type becomes 2, while index 2 keeps 2 + 32768
  // = 32770, so a mix-up of index and type would show.
  assocL.add(ebs_String("wide"), 2);
  moduleL.classTypeAssocE.assign(assocL);
  moduleL.classValueDcrIdE = epi_USER1;
  VclFixedMultiClassifier valuedL = vclModuleThreeClasses();
  // A value well above the lowest float is reported by process, and the module then stores it
  // under both ids.
  valuedL.classValueE = 0.4f;
  moduleL.classifierE.assign(valuedL);
  const epi_CommonDCR out2L = moduleL.in(vclModuleCarrier()).out();
  EXPECT_EQ(static_cast<const ebs_IntObj&>(out2L.get(epi_CLASS_TYPE)).valueE, 2);
  EXPECT_FLOAT_EQ(vclModuleInfo(out2L, 2), 0.7f);
  EXPECT_FLOAT_EQ(vclModuleInfo(out2L, 32770), 0.2f);
  EXPECT_FLOAT_EQ(static_cast<const ebs_FloatObj&>(out2L.get(epi_CLASS_VALUE)).valueE, 0.4f);
  EXPECT_FLOAT_EQ(static_cast<const ebs_FloatObj&>(out2L.get(epi_USER1)).valueE, 0.4f);
  // Commands.
  const ebs_String numberL("get number of classes"), tagL("get class tag"), typeL("get class type");
  // The number command does not look at its argument, so null is fine here.
  EXPECT_EQ(*static_cast<const int32*>(moduleL.execute(numberL, nullptr)), 3);
  int32 indexL = 2;
  EXPECT_STREQ(static_cast<const char*>(moduleL.execute(tagL, &indexL)), "round");
  indexL = 1;
  // The result is the assoc's key 2 for "wide", not the index 1 and not 32769.
  EXPECT_EQ(*static_cast<const int32*>(moduleL.execute(typeL, &indexL)), 2);
  struct Case {
    const ebs_String* command;
    int32 index;
    bool null;
    const char* text;
  };
  // The refusals come from different places: a null argument is refused by the module's execute,
  // tag index 3 by the classifier, and type index -1 by classType. That range test is active only
  // because an assoc is attached, and three classes give it the range [0,2].
  const Case casesL[] = {
      {&tagL, 0, true, "argument missing"},
      {&typeL, 0, true, "argument missing"},
      {&tagL, 3, false, "no tag 3"},  // the classifier's own refusal
      {&typeL, -1, false, "index (-1) out of range [0,2]"},
  };
  for (const Case& c : casesL) {
    // execute takes a pointer to non-const data and the case table is const, hence the local copy.
    int32 argL = c.index;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.execute(*c.command, c.null ? nullptr : &argL); })
                  .find(c.text),
              std::string::npos)
        << c.text;
  }
  vcl_MultiClassifierModule emptyL;
  // Without a classifier the number command gives a null pointer. The other two give a zeroed
  // buffer, which reads as "" or as 0, and do not complain about the null argument.
  EXPECT_EQ(emptyL.execute(numberL, nullptr), nullptr);
  EXPECT_STREQ(static_cast<const char*>(emptyL.execute(tagL, nullptr)), "");
  EXPECT_EQ(*static_cast<const int32*>(emptyL.execute(typeL, nullptr)), 0);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.in(vclModuleCarrier()); }).find("detector is missing"),
            std::string::npos);
  // A failing module writes no class item.
  epi_CommonDCR bareL;
  // The carrier has an image but no graph. The module still has its classifier, so the failure
  // comes from fetching the input, before any result is stored.
  bareL.set(epi_MAIN_BYTE_IMAGE, eim_ByteImage(4, 4));
  bareL.approved(true);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { moduleL.in(bareL); }).find("Data carrier does not contain"),
            std::string::npos);
  EXPECT_FALSE(bareL.isId(epi_CLASS_INFO));
}

TEST(VclClassifierModuleTest, MultiClassModuleStoredForms) {
  vcl_init();
  // Nothing is attached, so the round trip also covers empty classifier and assoc references.
  vcl_MultiClassifierModule storedL;
  storedL.classValueDcrIdE = 0xB01A;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(storedL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vcl_MultiClassifierModule>(bytesL, typeL), typeL), bytesL);
  }
  const std::string textL = tarselObjectBytes(storedL, esm_IO_ASCII);
  // The id is stored in decimal: 0xB01A appears in the text as 45082.
  const std::string lineL = "class value dcr id = " + std::to_string(0xB01A) + "\n";
  const size_t atL = textL.find(lineL);
  ASSERT_NE(atL, std::string::npos) << textL;
  EXPECT_NE(textL.find("classifier =       "), std::string::npos);
  // A quoted carrier-id name reads as its number and is written back as one.
  std::string namedL = textL;
  // The position found in textL is valid here too, since namedL is an unchanged copy of it.
  namedL.replace(atL, lineL.size(), "class value dcr id = \"epi_USER1\"\n");
  const auto readL = tarselValueRead<vcl_MultiClassifierModule>(namedL, esm_IO_ASCII);
  EXPECT_EQ(readL.classValueDcrIdE, static_cast<int32>(epi_USER1));
  EXPECT_NE(tarselObjectBytes(readL, esm_IO_ASCII).find("class value dcr id = " + std::to_string(epi_USER1)),
            std::string::npos);
  // The line is optional.
  std::string withoutL = textL;
  withoutL.erase(atL, lineL.size());
  // With no line to read, the field keeps its default of -1, which means no extra id.
  EXPECT_EQ(tarselValueRead<vcl_MultiClassifierModule>(withoutL, esm_IO_ASCII).classValueDcrIdE, -1);
}
