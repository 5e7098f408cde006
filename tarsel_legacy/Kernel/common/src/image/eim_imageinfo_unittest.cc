/*
 * Checks the image information record: its text form, round trips in text and binary, comparison,
 * free() and refused input. Most tests start from the filled record of imageInfoSample() and
 * change what they need. The time text is compared with the output of the system's date command
 * under two time zones, so that test needs a shell and a date tool that accepts "-d @seconds".
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The system date tool's "Www Mmm dd hh:mm:ss" and year for |secondsA|
// under the zone in TZ.
std::string imageInfoDateText(long long secondsA) {
  // The bar separates the clock part from the year, because the record's text puts milliseconds
  // and the zone offset between the two.
  const std::string commandL = "date -d @" + std::to_string(secondsA) + " '+%a %b %e %H:%M:%S|%Y'";
  FILE* pipeL = popen(commandL.c_str(), "r");
  // An empty result has no bar, so the caller's assertion on the bar reports the failure.
  if (pipeL == nullptr) return "";
  char bufferL[128] = {};
  const size_t gotL = fread(bufferL, 1, sizeof(bufferL) - 1, pipeL);
  pclose(pipeL);
  // The tool ends its output with a newline, which has to go because the year is followed by
  // further expected text.
  std::string textL(bufferL, gotL);
  while (!textL.empty() && textL.back() == '\n') textL.pop_back();
  return textL;
}

// The four numbers differ from one another and just one flag is set, so swapped fields show up in
// the tests. The fractions, such as 0.125 and 0.75, are exact in binary and survive the text form
// unchanged.
eim_ImageInfo imageInfoSample() {
  eim_ImageInfo infoL;
  infoL.acquisitionTimeE = ebs_Time(1689000000.5);
  infoL.imageTagE = "left camera 2";
  infoL.idE = 7;
  infoL.sequenceNumberE = 3;
  infoL.sequenceCounterE = 4;
  infoL.imageNumberE = 5;
  infoL.boundingBoxE = ets_FloatRect(1, 2, 30, 40);
  infoL.boundingPolygonE.size(2);
  infoL.boundingPolygonE[0] = ets_Float2DVec(1, 2);
  infoL.boundingPolygonE[1] = ets_Float2DVec(3.5f, 4);
  infoL.cameraE.baseWidthE = 0.125;
  infoL.principalMatrixE.a12E = 0.5f;
  infoL.confidenceE = 0.75;
  infoL.backgroundSuppressionE = true;
  return infoL;
}

TEST(EimImageInfoTest, NewRecordAndTextForm) {
  eim_init();
  const eim_ImageInfo infoL;
  EXPECT_EQ(infoL.sequenceNumberE, -1);
  EXPECT_EQ(infoL.recordKind(), 106);
  const std::string textL = tarselObjectBytes(imageInfoSample(), esm_IO_ASCII);
  // The text is checked in pieces that leave out the values of the time, box, polygon, camera and
  // matrix, whose format belongs to their own classes.
  for (const char* partL :
       {"eim_ImageInfo version = 2.00 \nacquisition time = ", "image tag =        left camera 2\n",
        "id =               7\nsequence number =  3\nsequence counter = 4\nimage number =     5\n",
        "bounding box:\n", "bounding polygon =\n", "camera param:\n", "principal matrix:\n",
        "confidence =  0.75\nbackground suppression =  true\nhistogram equalization =  false\n"}) {
    EXPECT_NE(textL.find(partL), std::string::npos) << partL << "\n" << textL;
  }
  const std::string newL = tarselObjectBytes(infoL, esm_IO_ASCII);
  EXPECT_NE(newL.find("sequence number =  -1\n"), std::string::npos) << newL;
  EXPECT_NE(newL.find("principal matrix:\n"), std::string::npos);
  eim_ImageInfo readL;
  tarselReadValue(readL, newL, esm_IO_ASCII);
  EXPECT_TRUE(readL.principalMatrixE == infoL.principalMatrixE);
}

TEST(EimImageInfoTest, AcquisitionTimeAgainstTheDateTool) {
  eim_init();
  // setenv may invalidate the pointer from getenv, so the value is copied at once. Afterwards oldL
  // is only tested for null, which tells an unset TZ from an empty one when the setting is
  // restored.
  const char* oldL = getenv("TZ");
  const std::string savedL = oldL != nullptr ? oldL : "";
  for (const char* zoneL : {"UTC", "Europe/Berlin"}) {
    setenv("TZ", zoneL, 1);
    tzset();
    const std::string textL = tarselObjectBytes(imageInfoSample(), esm_IO_ASCII);
    const std::string dateL = imageInfoDateText(1689000000);
    const size_t barL = dateL.find('|');
    ASSERT_NE(barL, std::string::npos) << dateL;
    // Berlin is expected as "+1h" although the sample falls in summer: the offset is the zone's
    // standard one, while the clock time includes the summer hour. 14:40:00 in UTC thus reads
    // 16:40:00 with +1h.
    const std::string expectedL = "acquisition time = " + dateL.substr(0, barL) + ".500 +" +
                                  (std::string(zoneL) == "UTC" ? "0" : "1") + "h " +
                                  dateL.substr(barL + 1) + "\n";
    EXPECT_NE(textL.find(expectedL), std::string::npos) << expectedL << textL;
    eim_ImageInfo readL;
    tarselReadValue(readL, textL, esm_IO_ASCII);
    // Reading under the same zone must give back the exact seconds, with the half second and
    // without a shift by the summer hour.
    EXPECT_EQ(readL.acquisitionTimeE.secondsE, 1689000000.5) << zoneL;
  }
  if (oldL != nullptr) {
    setenv("TZ", savedL.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(EimImageInfoTest, RoundTripsAndComparison) {
  eim_init();
  const eim_ImageInfo sampleL = imageInfoSample();
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_ImageInfo readL;
    tarselReadValue(readL, tarselObjectBytes(sampleL, typeL), typeL);
    EXPECT_TRUE(readL == sampleL) << typeL;
    EXPECT_STREQ(readL.imageTagE.cStr(), "left camera 2");
  }
  struct Case {
    double confidenceE;
    double secondsE;
    bool equalE;
  };
  // Against 0.5, a confidence of 0.50001 is off by 0.002 percent and passes, while 0.51 is off by
  // 2 percent and fails. In the last case the confidences agree and one millisecond alone makes
  // the records unequal; a double still resolves that at this size of time value.
  for (const Case& caseL : {Case{0.50001, 0, true}, Case{0.51, 0, false}, Case{0.5, 0.001, false}}) {
    eim_ImageInfo aL = sampleL;
    eim_ImageInfo bL = sampleL;
    aL.confidenceE = 0.5;
    bL.confidenceE = caseL.confidenceE;
    bL.acquisitionTimeE.secondsE += caseL.secondsE;
    EXPECT_EQ(aL == bL, caseL.equalE) << caseL.confidenceE << " " << caseL.secondsE;
  }
  EXPECT_FALSE(sameObject(sampleL, eim_ByteImage()));

  // Only the tag and the polygon are emptied; the numbers, camera and box must survive.
  eim_ImageInfo freedL = sampleL;
  freedL.free();
  EXPECT_EQ(freedL.imageTagE.length(), 0);
  EXPECT_EQ(freedL.boundingPolygonE.sizeE, 0);
  EXPECT_EQ(freedL.idE, 7);
  EXPECT_EQ(freedL.imageNumberE, 5);
  EXPECT_TRUE(freedL.cameraE == sampleL.cameraE);
  EXPECT_TRUE(freedL.boundingBoxE == sampleL.boundingBoxE);
}

TEST(EimImageInfoTest, RefusedInput) {
  eim_init();
  std::string newerL = tarselObjectBytes(imageInfoSample(), esm_IO_ASCII);
  // The version comes before the fields, so the first "2.00" found is the version itself.
  newerL.replace(newerL.find("2.00"), 4, "2.01");
  eim_ImageInfo keptL;
  // 42 differs from the sample's id 7, so an id taken over from a refused stream would be noticed.
  keptL.idE = 42;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, newerL, esm_IO_ASCII); })
                .find("2.01"),
            std::string::npos);
  EXPECT_EQ(keptL.idE, 42);
  std::string brokenL = tarselObjectBytes(imageInfoSample(), esm_IO_ASCII);
  // The cut comes after the id and the other numbers, so reading gets well into the fields before
  // it fails. The kept id then shows that values already read did not reach the record.
  brokenL.resize(brokenL.find("camera param:"));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, brokenL, esm_IO_ASCII); }),
            "(nothing thrown)");
  EXPECT_EQ(keptL.idE, 42);
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { static_cast<ebs_Object&>(keptL) = eim_ByteImage(); }),
            "ert_Error ebs_Object& eim_ImageInfo::operator=( const ebs_Object& objectA ): cannot convert "
            "class 'eim_ByteImage&' into 'eim_ImageInfo&'");
}

}  // namespace
