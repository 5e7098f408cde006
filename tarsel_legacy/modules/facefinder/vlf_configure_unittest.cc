/*
 * Checks the command texts and the left/right pairing with tables of cases. A command case starts
 * from a fresh three-stage feature of known pose and size, applies one text, and compares the
 * active stages, angles and patch width, or the error text and the roll left behind. A pairing
 * case fills a registry in the listed order and compares the flat id list or the error.
 */
#include "tarsel_legacy/modules/facefinder/vlf_configure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"

namespace {

// A 24 × 20 rectangle cascade of three stages (one atom each) with roll 10
// and pan 20.
vlf_CompactRectFeature vlfConfigureFeature() {
  vlf_CompactRectFeature featureL;
  // Width and height differ so that a quarter turn shows: patchWidth() goes from 24 to 20.
  featureL.patchWidthE = 24;
  featureL.patchHeightE = 20;
  featureL.stageSizeArrE = tarselArrayOf<ebs_ShortArr>({int16{1}, int16{1}, int16{1}});
  featureL.rejThrArrE = tarselArrayOf<ebs_FloatArr>({0.0f, 0.0f, 0.0f});
  featureL.fprArrE = featureL.rejThrArrE;
  // One atom for each of the three stages; the count has to equal the sum of the stage sizes
  // above.
  featureL.atomArrE.size(3);
  for (int32 i = 0; i < 3; ++i) {
    vlf_CompactRectData& aL = featureL.atomArrE[i];
    aL.x = 2;
    aL.y = 3;
    aL.w = 4;
    aL.h = 3;
    aL.type = 0;
    aL.argWeight = 1;
  }
  vlf_Specs specsL;
  specsL.rollE = 10.0f;
  specsL.panE = 20.0f;
  featureL.specs(specsL);
  featureL.resetActiveStages();
  return featureL;
}

// The feature is taken by reference so that the caller can still look at what was applied before
// the throw.
std::string vlfConfigureError(vlf_Feature& featureA, const char* commandA) {
  return tarselThrownText<ert_Error>([&] { vlf_configure(featureA, ebs_String(commandA)); });
}

}  // namespace

TEST(VlfConfigureTest, CommandsChangeTheFeature) {
  struct Case {
    const char* command;
    int32 active;
    float tilt, pan, roll;
    int32 width;
  };
  // From pan 20 and roll 10, "mirror hor" negates both, while "mirror ver" gives roll 180 - 10 =
  // 170. Order counts: mirroring and then rolling by 90 gives -10 + 90 = 80. Numbers are read up
  // to the first character that does not fit, so "30xyz" is 30 and an empty argument is 0.
  const Case casesL[] = {
      {"", 3, 0, 20, 10, 24},
      {"mirror hor;", 3, 0, -20, -10, 24},
      {"mirror ver ;", 3, 0, -20, 170, 24},
      {" roll 90 ;", 3, 0, 20, 100, 20},
      {"mirror hor; roll 90;", 3, 0, -20, 80, 20},
      {"active stages = 2;", 2, 0, 20, 10, 24},
      {"clip stages = 1; active stages = all;", 3, 0, 20, 10, 24},
      {"active stages = 1; clip stages = 1;", 2, 0, 20, 10, 24},
      {"specs pan = -7.5; specs tilt=4; specs roll = 30xyz;", 3, 4, -7.5f, 30, 24},
      {"specs roll = ;", 3, 0, 20, 0, 24},
      {"\tclip\tstages=2;", 1, 0, 20, 10, 24},
  };
  for (const Case& c : casesL) {
    vlf_CompactRectFeature featureL = vlfConfigureFeature();
    vlf_configure(featureL, ebs_String(c.command));
    EXPECT_EQ(featureL.activeStages(), c.active) << c.command;
    EXPECT_FLOAT_EQ(featureL.specs().tiltE, c.tilt) << c.command;
    EXPECT_FLOAT_EQ(featureL.specs().panE, c.pan) << c.command;
    EXPECT_FLOAT_EQ(featureL.specs().rollE, c.roll) << c.command;
    EXPECT_EQ(featureL.patchWidth(), c.width) << c.command;
  }
}

TEST(VlfConfigureTest, MalformedCommandsAreRefused) {
  const std::string parseL = "Could not parse \"";
  struct Case {
    const char* command;
    std::string wantText;
    float rollAfter;  // what was applied before the failure
  };
  // The errors quote the command with its blanks removed. A missing final ";" leaves the roll at
  // 10, whereas "roll 90;;" has already turned it to 10 + 90 = 100 when the empty second piece
  // throws.
  const Case casesL[] = {
      {"roll 90", "command 'roll90' must terminate with ';'", 10},
      {"  \t", "command '' must terminate with ';'", 10},
      {"reference;", parseL + "reference;\"\nValid commads are:\nmirror [hor|vert]\n", 10},
      {"roll 90;;", parseL + "roll90;;\"", 100},
      {"mirror vert;", parseL + "mirrorvert;\"", 10},
      {"activestages;", parseL + "activestages;\"", 10},
  };
  for (const Case& c : casesL) {
    vlf_CompactRectFeature featureL = vlfConfigureFeature();
    const std::string textL = vlfConfigureError(featureL, c.command);
    // The signature, the line break and the wanted text must follow each other directly; text
    // after them is left open, so a case may give just the start of the message.
    EXPECT_NE(textL.find("void vlf_configure( vlf_Feature& featureA, const "
                         "ebs_String& commandA "
                         "):\n" +
                         c.wantText),
              std::string::npos)
        << c.command << ": " << textL;
    EXPECT_FLOAT_EQ(featureL.specs().rollE, c.rollAfter) << c.command;
  }
  // The feature's own refusal comes through.
  vlf_CompactRectFeature featureL = vlfConfigureFeature();
  EXPECT_NE(vlfConfigureError(featureL, "roll 45;").find("multiple of 90"), std::string::npos);
}

TEST(VlfConfigureTest, LeftRightIdMap) {
  struct Case {
    std::vector<std::pair<const char*, int32>> names;
    std::vector<int32> want;
    const char* wantError;
  };
  // "LeftEyeRightCorner" is skipped because its counterpart "RightEyeLeftCorner" is not
  // registered, and "earLeft" alone gives an empty list. In the last case both names contain
  // "Left", yet the pair is listed once, in the order of the first.
  const Case casesL[] = {
      {{{"eyeLeft", 3}, {"eyeRight", 7}, {"nose", 1}}, {3, 7}, nullptr},
      {{{"LeftEyeLeftCorner", 4}, {"RightEyeRightCorner", 9}, {"LeftEyeRightCorner", 5}},
       {4, 9},
       nullptr},
      {{{"earLeft", 2}, {"chin", 8}}, {}, nullptr},
      {{{"Left####", 2}}, {}, "partial string '####' is used as indentifier in node registry"},
      {{{"aLeftbRight", 2}, {"aRightbLeft", 6}}, {2, 6}, nullptr},
  };
  for (const Case& c : casesL) {
    ebs_IntAssoc assocL;
    for (const auto& [nameL, idL] : c.names) assocL.add(ebs_String(nameL), idL);
    if (c.wantError != nullptr) {
      EXPECT_NE(tarselThrownText<ert_Error>([&] { vlf_leftRightIdMap(assocL); })
                    .find(std::string("ebs_IntArr vlf_leftRightIdMap( const ebs_IntAssoc& "
                                      "assocA ):\n") +
                          c.wantError),
                std::string::npos);
      // An error case has no list to compare.
      continue;
    }
    const ebs_IntArr mapL = vlf_leftRightIdMap(assocL);
    // Stops the test on a wrong size, since the loop below would otherwise index past |want|.
    ASSERT_EQ(mapL.sizeE, static_cast<int32>(c.want.size()));
    for (int32 i = 0; i < mapL.sizeE; ++i) EXPECT_EQ(mapL[i], c.want[static_cast<size_t>(i)]);
  }
}
