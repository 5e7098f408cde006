/*
 * Checks the time stamp's text against the system's date tool, its stored forms and its errors,
 * then the base-2 logarithm and the conversion of old ids. The first two tests set TZ for the
 * whole process, since the text form is in local time, and put the old setting back as their last
 * step. A failed ASSERT in the first test returns before that step.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_time.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/epi_dcrid.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Output of the system's date tool for |secondsA| under the zone in TZ.
std::string dateToolText(long long secondsA) {
  // The bar parts the date and time from the year, because the stamp has its milliseconds and
  // daylight mark between them and the two pieces are compared separately.
  std::string commandL =
      "date -d @" + std::to_string(secondsA) + " '+%a %b %d %H:%M:%S|%Y'";
  FILE* pipeL = popen(commandL.c_str(), "r");
  if (pipeL == nullptr) return "";
  char bufferL[128] = {};
  size_t gotL = fread(bufferL, 1, sizeof(bufferL) - 1, pipeL);
  pclose(pipeL);
  std::string textL(bufferL, gotL);
  while (!textL.empty() && textL.back() == '\n') textL.pop_back();
  return textL;
}

TEST(EbsTimeTest, TextAgainstTheDateToolAndBack) {
  const char* oldL = getenv("TZ");
  // Copied at once, as setenv may change or release the text behind oldL. Later oldL serves only
  // to tell whether TZ was set.
  std::string savedL = oldL != nullptr ? oldL : "";
  // Summer and winter, after 2038, under several zones.
  const double timesL[] = {1700000000.25, 1689000000.5, 2500000000.125, 86400.0625};
  for (const char* zoneL : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
    setenv("TZ", zoneL, 1);
    // Makes the C library take up the new TZ.
    tzset();
    for (double secondsL : timesL) {
      ebs_Time timeL(secondsL);
      std::string textL = timeL.text().cStr();
      // 32 columns up to the end of the year and a line feed make 33; a shorter text would make
      // the substr calls below fail.
      ASSERT_GE(textL.size(), 33u) << textL;
      std::string toolL = dateToolText(static_cast<long long>(secondsL));
      size_t barL = toolL.find('|');
      // If the tool could not run, its text is empty and has no bar.
      ASSERT_NE(barL, std::string::npos);
      EXPECT_EQ(textL.substr(0, 19), toolL.substr(0, barL)) << zoneL;
      EXPECT_EQ(textL.substr(28, 4), toolL.substr(barL + 1)) << zoneL;
      // Written in text and read back: whole seconds and milliseconds.
      esm_OutMemStream outL(esm_IO_ASCII);
      timeL.write(outL);
      esm_InMemStream inL(outL.buffer(), outL.size(), esm_IO_ASCII);
      // Starts at 0, so that the value checked below can only come from the read.
      ebs_Time backL(0.0);
      backL.read(inL);
      // The text holds whole milliseconds, so 86400.0625 comes back as 86400.062.
      EXPECT_NEAR(backL.secondsE, std::floor(secondsL * 1000) / 1000, 1e-6) << textL;
    }
  }
  if (oldL != nullptr) {
    setenv("TZ", savedL.c_str(), 1);
  } else {
    // TZ was not set before, which is not the same as set to an empty text.
    unsetenv("TZ");
  }
  tzset();
}

TEST(EbsTimeTest, StoredFormOfTheEpochAndOfANegativeTime) {
  const char* oldL = getenv("TZ");
  std::string savedL = oldL != nullptr ? oldL : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // The day is padded with a zero, and 0.25 s becomes 250 milliseconds.
  EXPECT_EQ(tarselValueBytes(ebs_Time(0.25), esm_IO_ASCII), "Thu Jan 01 00:00:00.250 +0h 1970\n");
  // A negative time has no date: the text form refuses it, the binary form
  // keeps the double.
  esm_OutMemStream outL(esm_IO_ASCII);
  // The message names -2 because the fraction is cut off towards zero.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ebs_Time(-2.5).write(outL); }),
            "ert_Error esm_OutStream& ebs_Time::write( esm_OutStream& outA ) const: time "
            "expression '-2 seconds' cannot be converted to a date");
  // The error comes before the first byte is written.
  EXPECT_EQ(outL.size(), 0);
  EXPECT_EQ(tarselValueRead<ebs_Time>(tarselValueBytes(ebs_Time(-2.5), esm_IO_BINARY), esm_IO_BINARY)
                .secondsE,
            -2.5);
  // The explanation itself does not parse.
  EXPECT_NE(tarselThrownText<ert_Error>([] { ebs_Time().time(ebs_Time(-2.5).text().cStr()); }),
            "(nothing thrown)");
  if (oldL != nullptr) {
    setenv("TZ", savedL.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(EbsTimeTest, BadTexts) {
  const std::string prefixL = "ert_Error ebs_Time& ebs_Time::time( const char* timeA ): ";
  // The cases follow the order of the checks: a month at column 4, 27 columns, the daylight mark,
  // 32 columns. "Tue Dec 15" has 10 columns and fails at 27; the text that ends in "+0h" has
  // exactly 27 and fails at 32.
  struct Case {
    const char* text;
    std::string error;
  } casesL[] = {
      {"Tue Xyz 15 13:04:34.123 +0h 2026\n",
       prefixL + "could not parse month of 'Tue Xyz 15 13:04:34.123 +0h 2026\n'"},
      {"Tue Dec 15 13:04:34.123 +2h 2026",
       prefixL + "could not parse daylight savings time indicator of 'Tue Dec 15 "
                 "13:04:34.123 +2h 2026'"},
      {"Tue Dec 15", prefixL + "text 'Tue Dec 15' is too short"},
      // The month and the indicator are judged as soon as the text reaches
      // their columns.
      {"Tue Xyz 15", prefixL + "could not parse month of 'Tue Xyz 15'"},
      {"Tue Dec 15 13:04:34.123 +2h",
       prefixL + "could not parse daylight savings time indicator of 'Tue Dec 15 "
                 "13:04:34.123 +2h'"},
      {"Tue Dec 15 13:04:34.123 +0h", prefixL + "text 'Tue Dec 15 13:04:34.123 +0h' is too short"},
  };
  for (const Case& caseL : casesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { ebs_Time().time(caseL.text); }), caseL.error);
  }
}

TEST(EbsTimeTest, SmallUtilities) {
  // 1 is the smallest width allowed; the halving loop does not run for it.
  EXPECT_EQ(ebs_safeLog2(1), 0);
  EXPECT_EQ(ebs_safeLog2(2), 1);
  EXPECT_EQ(ebs_safeLog2(1024), 10);
  for (int32 badL : {0, -4}) {
    EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { ebs_safeLog2(badL); }),
              "ert_RangeError int32 ebs_safeLog2( int32 widthA ): widthA = " +
                  std::to_string(badL) + " <= 0");
  }
  // 3 is odd at once, 6 becomes odd after one halving and 1000 after three, at 125. The message
  // names the width passed in, not the odd rest.
  for (int32 badL : {3, 6, 1000}) {
    EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { ebs_safeLog2(badL); }),
              "ert_RangeError int32 ebs_safeLog2( int32 widthA ): widthA = " +
                  std::to_string(badL) + " is not power of 2");
  }
  // Two old ids lead to the same new one.
  EXPECT_EQ(epi_dcrId(epi_OldDCRID{0x100}), 0xB001u);
  EXPECT_EQ(epi_dcrId(epi_OldDCRID{0x101}), 0xB001u);
  // 0x1A10 is 6672: an id that has a name but no new counterpart. 0x7777, which is 30583, fails
  // earlier, as even the name lookup does not know it.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { epi_dcrId(epi_OldDCRID{0x1A10}); }),
            "ert_Error epi_DCRID epi_dcrId( epi_OldDCRID idA ): cannot convert old dcr id "
            "value '6672' 'epi_OLD_MAIN_LEFT_BYTE_IMAGE'");
  EXPECT_EQ(tarselThrownText<ert_Error>([] { epi_dcrId(epi_OldDCRID{0x7777}); }),
            "ert_Error const char* epi_name( epi_OldDCRID oldDcrIdA ): unhandled type value '30583'");
  // Converted sets share their objects; temporary entries go.
  ebs_ObjectSet setL;
  setL.set(0x100, ebs_IntObj(1));
  setL.set(0x1A12, ebs_IntObj(2));
  // Taken before the conversion; finding the same pointer under the new id proves that the object
  // was not copied.
  const ebs_Object* firstL = setL[0x100];
  epi_convertDcrIds(setL);
  ASSERT_TRUE(setL.isId(0xB001));
  EXPECT_EQ(setL[0xB001], firstL);
  // The entry from 0x1A12 is now 0xB201, and this is the one epi_removeTemporary drops.
  EXPECT_TRUE(setL.isId(0xB201));
  epi_removeTemporary(setL);
  EXPECT_EQ(setL.size(), 1);
  EXPECT_TRUE(setL.isId(0xB001));
  ebs_ObjectSet badL;
  badL.add(0x1A10);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_convertDcrIds(badL); }).find("cannot convert"),
            std::string::npos);
  // A failed conversion leaves the old entry in the set.
  EXPECT_TRUE(badL.isId(0x1A10));
}

}  // namespace
