/*
 * Tests the kit's services through their public calls: version text, log filtering, timer threads,
 * failing allocators, encoder configuration records and camera start. The log test collects the
 * delivered lines and compares them at the end, so a line wrongly shown or wrongly dropped both
 * fail it. The allocator test uses the counting allocator to check that failed and finished
 * constructions give back what they took. The log configuration and the camera list outlast a
 * single call, so those tests put them back before they end.
 */
#include "platform/dez/dezkit.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dez.h"
#include "platform/dez/dezcodec.h"
#include "platform/threads.h"

namespace platform {
namespace {

struct DezKitTestLines {
  std::vector<std::string> lines;
};

void DezKitTestCallback(void* user, const DezLogRecord* record) {
  // Builds its own string, because the record's pointers hold only during the call. A line without
  // a registered category gets a dash before the empty name, as in "2 -: plain".
  static_cast<DezKitTestLines*>(user)->lines.push_back(std::to_string(record->level) +
                                                       (record->category_enabled ? " " : " -") +
                                                       record->category + ": " + record->text);
}

TEST(DezKitTest, VersionTextIsDottedFromTheTopByte) {
  // The bytes are 0A, 00, 01 and 02; the first is printed in decimal, as 10.
  char* text = DezSdkVersionToString(0x0A000102u);
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("10.0.1.2", text);
  DezFreeText(text);
  EXPECT_TRUE(DezUtilsInitialize());
  EXPECT_TRUE(DezH263Initialize());
  EXPECT_TRUE(DezH263Initialize());
  EXPECT_EQ(0, (DezThreadGetMinPriority() + DezThreadGetMaxPriority()) / 2);
}

TEST(DezKitTest, LoggerFollowsTheConfiguration) {
  DezKitTestLines out;
  DezLogger logger;
  ASSERT_TRUE(DezLoggerConstruct(&logger, DezKitTestCallback, &out, DezGetDefaultAllocator()));
  int handle = -1;
  ASSERT_TRUE(DezLogRegisterCategory(&handle, "DezKitTest", "tests"));
  const int first = handle;
  // The handle is already set, so "Other" is not registered and the handle keeps its value.
  ASSERT_TRUE(DezLogRegisterCategory(&handle, "Other", "kept while set"));
  EXPECT_EQ(first, handle);

  // General level 2, level 3 for DezKitTest; "tracefile" has no colon and is skipped.
  ASSERT_TRUE(DezLogConfigure("warning DezKitTest:info tracefile"));
  DezLog(handle, DEZ_LOG_INFO, "before %d", 1);  // no logger registered yet
  ASSERT_TRUE(DezLogRegisterLogger(&logger));
  DezLog(handle, DEZ_LOG_INFO, "shown %d", 2);
  // Debug is 4, above the category's 3.
  DezLog(handle, DEZ_LOG_DEBUG, "hidden");
  DezLog(-1, DEZ_LOG_INFO, "hidden: only warnings outside the category");
  DezLog(-1, DEZ_LOG_WARNING, "plain");
  // An unknown level word keeps the configuration in force.
  EXPECT_FALSE(DezLogConfigure("info DezKitTest:loud"));
  DezLog(handle, DEZ_LOG_INFO, "still shown");
  // The empty text drops the category's level and returns to warning, so the info line that
  // follows is hidden.
  ASSERT_TRUE(DezLogConfigure(""));
  DezLog(handle, DEZ_LOG_INFO, "hidden again");
  DezLogUnregisterLogger(&logger);
  DezLog(handle, DEZ_LOG_ERROR, "after");
  DezLoggerDestruct(&logger);
  const std::vector<std::string> want = {"3 DezKitTest: shown 2", "2 -: plain",
                                         "3 DezKitTest: still shown"};
  EXPECT_EQ(want, out.lines);
}

TEST(DezKitTest, TimerManagerRunsNamedThreadsUntilDestructed) {
  // Counted first, so that threads of the same name already in the process do not upset the
  // comparison.
  const int before = ProcessThreadsNamed("DezKitTimers");
  DezTimerManager manager;
  ASSERT_TRUE(DezTimerManagerConstruct(&manager, "DezKitTimers", 1, 0, DezGetDefaultAllocator()));
  EXPECT_EQ(1, DezTimerManagerThreadCount(&manager));
  // Waits up to about 100 ms for the new name to be seen.
  for (int i = 0; i < 100 && ProcessThreadsNamed("DezKitTimers") == before; ++i) {
    usleep(1000);
  }
  EXPECT_EQ(before + 1, ProcessThreadsNamed("DezKitTimers"));
  DezTimerManagerDestruct(&manager);
  // No waiting loop is needed here: destruction has joined the thread.
  EXPECT_EQ(before, ProcessThreadsNamed("DezKitTimers"));
  DezTimerManager bad;
  // Priority 4 is just above the highest, 3, and the next call asks for no threads; both are
  // refused before anything is allocated.
  EXPECT_FALSE(DezTimerManagerConstruct(&bad, "x", 1, 4, DezGetDefaultAllocator()));
  EXPECT_FALSE(DezTimerManagerConstruct(&bad, "x", 0, 0, DezGetDefaultAllocator()));
}

TEST(DezKitTest, ConstructsUnderAFailingAllocatorLeaveNothing) {
  DezTestAllocator test;
  // With 1, every allocation fails.
  DezTestAllocatorInit(&test, 1);
  DezLogger logger;
  DezTimerManager manager;
  DezH264EncCfg cfg;
  DezH264EncSLyrCfg layer;
  EXPECT_FALSE(DezLoggerConstruct(&logger, DezKitTestCallback, nullptr, &test.allocator));
  EXPECT_FALSE(DezTimerManagerConstruct(&manager, "x", 1, 0, &test.allocator));
  EXPECT_FALSE(DezH264EncCfgConstructDefault(&cfg, &test.allocator));
  EXPECT_FALSE(DezH264EncSLyrCfgConstructDefault(&layer, &test.allocator));
  EXPECT_EQ(0, test.live_blocks.load());
  // The failed record is marked by its owner, here the test, and is not destructed.
  DezMarkConstructionFailed(&cfg);
  EXPECT_TRUE(DezIsConstructionFailed(&cfg));
  // The marker as it lies in memory, lowest byte first, so this also fixes the byte order.
  const uint8_t marker[4] = {0xF7, 0xBE, 0xC4, 0xFF};
  EXPECT_EQ(0, std::memcmp(&cfg, marker, 4));

  // Initializing again restarts the count, so the first allocation succeeds.
  DezTestAllocatorInit(&test, 2);  // the second allocation fails
  ASSERT_TRUE(DezH264EncCfgConstructDefault(&cfg, &test.allocator));
  EXPECT_FALSE(DezH264EncSLyrCfgConstructDefault(&layer, &test.allocator));
  DezH264EncCfgDestruct(&cfg);
  // Bytes balance only if the record is released with the size it was allocated with.
  EXPECT_EQ(0, test.live_bytes.load());
}

TEST(DezKitTest, H264RecordsCopyTheEncodersFigures) {
  DezH264Encoder encoder;
  DezH264EncoderInitDefault(&encoder);
  encoder.layers[0].width = 320;
  encoder.layers[0].num_temporal_layers = 3;
  DezH264EncSLyrCfg a, b;
  ASSERT_TRUE(DezH264EncSLyrCfgConstructDefault(&a, DezGetDefaultAllocator()));
  ASSERT_TRUE(DezH264EncSLyrCfgConstructDefault(&b, DezGetDefaultAllocator()));
  // Filling stops at the first empty slot: |a| takes the encoder's 320, while |b| keeps its
  // default 640 although it has a slot.
  DezH264EncSLyrCfg* slots[kDezH264MaxSpatialLayers] = {&a, nullptr, &b};
  ASSERT_TRUE(DezH264EncoderGetEncSLyrCfgs(&encoder, slots));
  EXPECT_EQ(320, a.width);
  EXPECT_EQ(3, DezH264EncSLyrCfgGetNumTLyrs(&a));
  EXPECT_EQ(640, b.width);  // after the empty slot nothing is filled
  EXPECT_FALSE(DezH264EncSLyrCfgSetNumQLyrs(&a, 0));
  // One above the maximum, the nearest value that must be refused.
  EXPECT_FALSE(DezH264EncSLyrCfgSetNumTLyrs(&a, kDezH264MaxTemporalLayers + 1));
  EXPECT_TRUE(DezH264EncSLyrCfgSetNumTLyrs(&a, 1));
  DezH264EncSLyrCfgDestruct(&a);
  DezH264EncSLyrCfgDestruct(&b);
}

// Does nothing, as the test looks only at what starting returns.
void DezKitTestFrame(DezCapturer*, const DezFrame*, void*) {}

TEST(DezKitTest, ABusyCameraDoesNotStart) {
  std::vector<DezVirtualCamera> cams(2);
  cams[0].id = "free";
  cams[1].id = "held";
  cams[1].busy = true;
  DezSetCamerasForTesting(&cams);
  for (const DezVirtualCamera& cam : cams) {
    DezCapturer* c = DezVideoCapturerConstruct(cam.id, cam.id, "");
    // The busy camera is constructed like the free one; being held shows only when it is started,
    // as -1 instead of 0.
    ASSERT_FALSE(DezConstructionFailedRecord(c));
    EXPECT_EQ(cam.busy ? -1 : 0, DezVideoCapturerStart(c, 640, 480, DEZ_FORMAT_I420, 33333333,
                                                       DezKitTestFrame, nullptr));
    DezDestruct(c);
  }
  // Takes the test's list away again while |cams| still exists.
  DezSetCamerasForTesting(nullptr);
}

}  // namespace
}  // namespace platform
