/*
 * Checks the tone queue and the tone generator through their public calls alone. The queue test
 * fills the queue, overflows it and empties it again. The generator tests compare first samples
 * with a fixed-point formula, then follow one generator through timed and continuous tones,
 * refused arguments and the delay counter. Time passes only by calls: a fetched frame stands for
 * 10 ms, so no test waits on a clock. TraceLines collects trace text, and Drain clears what came
 * before the step under test.
 */
#include "morva/voice_engine/dtmf_inband.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/system/tracetestsupport.h"
#include "morva/voice_engine/dtmf_inband_queue.h"

namespace morva {
namespace {

TEST(DtmfInbandQueueTest, HoldsTwentyTonesInOrder) {
  TraceLines trace;
  DtmfInbandQueue queue(7);
  uint16_t length = 1;
  uint8_t level = 2;
  EXPECT_FALSE(queue.PendingDtmf());
  // The values 1 and 2 set above must survive this call: an empty queue returns -1 and leaves both
  // outputs alone.
  EXPECT_EQ(-1, queue.NextDtmf(&length, &level));
  EXPECT_EQ(1, length);
  EXPECT_EQ(2, level);

  for (int i = 0; i < DtmfInbandQueue::kDtmfInbandMax; ++i) {
    // Events repeat after 15, but each length and level is unique, so a swapped or lost entry
    // shows up when the queue is read back.
    ASSERT_EQ(0, queue.AddDtmf(static_cast<uint8_t>(i % 16), static_cast<uint16_t>(100 + i),
                               static_cast<uint8_t>(i)));
  }
  // Drops the lines traced while filling, so the text looked for below can only come from the
  // refused add.
  trace.Drain();
  EXPECT_EQ(-1, queue.AddDtmf(3, 50, 3));
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "DtmfInbandQueue::AddDtmf() unable to add Dtmf tone"));
  EXPECT_TRUE(queue.PendingDtmf());
  for (int i = 0; i < DtmfInbandQueue::kDtmfInbandMax; ++i) {
    ASSERT_EQ(i % 16, queue.NextDtmf(&length, &level)) << i;
    EXPECT_EQ(100 + i, length);
    EXPECT_EQ(i, level);
  }
  EXPECT_FALSE(queue.PendingDtmf());
  EXPECT_EQ(-1, queue.NextDtmf(&length, &level));
}

// Rows and columns of events 0..15 in the start-value tables.
const int kDtmfTestRow[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
// Event 5, for example, has row 1 and column 1, so it takes low[1] and high[1]. Events 12 to 15
// share column 3 and differ by row.
const int kDtmfTestColumn[16] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 3, 3, 3, 3};

TEST(DtmfInbandTest, FirstSampleOfEveryToneFollowsTheStartValues) {
  struct Rate {
    uint16_t hz;
    int low[4], high[4];
  };
  const Rate rates[] = {
      {8000, {8527, 9315, 10163, 11036}, {13322, 14206, 15021, 15708}},
      {16000, {4429, 4879, 5380, 5918}, {7490, 8207, 8979, 9801}},
      {32000, {2235, 2468, 2728, 3010}, {3853, 4249, 4685, 5164}},
  };
  struct Attenuation {
    int db, amplitude;
  };
  const Attenuation attenuations[] = {{0, 16141}, {10, 5104}, {36, 256}};
  for (const Rate& rate : rates) {
    DtmfInband dtmf(1);
    ASSERT_EQ(0, dtmf.SetSampleRate(rate.hz));
    for (int event = 0; event < 16; ++event) {
      for (const Attenuation& a : attenuations) {
        // A 10 ms tone is used up by the single Get10msTone below, so each pass starts a fresh
        // tone and out[0] is its first sample.
        ASSERT_EQ(0, dtmf.AddTone(static_cast<uint8_t>(event), 10, a.db));
        int16_t out[DtmfInband::kMaxFrameSamples];
        uint16_t length = 0;
        ASSERT_EQ(0, dtmf.Get10msTone(out, length));
        ASSERT_EQ(rate.hz / 100, length);
        const int s_low = rate.low[kDtmfTestRow[event]];
        const int s_high = rate.high[kDtmfTestColumn[event]];
        // The low tone is weighted by 23171/32768, and each shift rounds by adding half its
        // divisor first. At 8000 Hz, event 1 has start values 8527 and 13322: the weighted sum
        // shifts down to -19352, and amplitude 16141 scales that to -19065. With amplitude 256 it
        // gives -302.
        const int expected =
            (a.amplitude * ((-s_low * 23171 - s_high * 32768 + 16384) >> 15) + 8192) >> 14;
        EXPECT_EQ(expected, out[0]) << rate.hz << " Hz, event " << event << ", " << a.db;
      }
    }
  }
}

TEST(DtmfInbandTest, TimedToneLastsWholeFrames) {
  DtmfInband dtmf(1);
  ASSERT_EQ(0, dtmf.SetSampleRate(16000));
  ASSERT_EQ(0, dtmf.AddTone(5, 100, 10));
  int total = 0;
  int calls = 0;
  int16_t out[DtmfInband::kMaxFrameSamples];
  // The limit of 20 calls keeps a tone that fails to end from hanging the test; 100 ms should take
  // 10 calls of 160 samples.
  while (dtmf.IsAddingTone() && calls < 20) {
    uint16_t length = 0;
    ASSERT_EQ(0, dtmf.Get10msTone(out, length));
    EXPECT_EQ(160, length);
    total += length;
    ++calls;
  }
  EXPECT_EQ(10, calls);
  EXPECT_EQ(1600, total);

  // 15 ms: two frames.
  ASSERT_EQ(0, dtmf.AddTone(5, 15, 10));
  uint16_t length = 0;
  dtmf.Get10msTone(out, length);
  // After one frame 5 ms are still due, so the tone stays active and takes a second full frame.
  EXPECT_TRUE(dtmf.IsAddingTone());
  dtmf.Get10msTone(out, length);
  EXPECT_FALSE(dtmf.IsAddingTone());
}

TEST(DtmfInbandTest, RefusesBadArgumentsAndRates) {
  TraceLines trace;
  DtmfInband dtmf(1);
  struct Case {
    int event, attenuation;
  };
  // The pairs lie just outside the accepted ranges, 0 to 36 dB and events 0 to 15; 255 is the
  // largest value the event's type can hold.
  const Case bad[] = {{0, 37}, {0, -1}, {16, 10}, {255, 0}};
  for (const Case& c : bad) {
    EXPECT_EQ(-1, dtmf.AddTone(static_cast<uint8_t>(c.event), 100, c.attenuation));
    EXPECT_EQ(-1, dtmf.StartTone(static_cast<uint8_t>(c.event), c.attenuation));
    EXPECT_FALSE(dtmf.IsAddingTone());
  }
  uint16_t rate = 0;
  EXPECT_EQ(0, dtmf.SetSampleRate(32000));
  EXPECT_EQ(-1, dtmf.SetSampleRate(48000));
  EXPECT_EQ(-1, dtmf.SetSampleRate(11025));
  // The two refused rates must leave the earlier 32000 in force.
  EXPECT_EQ(0, dtmf.GetSampleRate(rate));
  EXPECT_EQ(32000, rate);

  // A timed tone blocks a continuous one; a new timed tone replaces it.
  ASSERT_EQ(0, dtmf.AddTone(1, 100, 0));
  EXPECT_EQ(-1, dtmf.StartTone(2, 0));
  trace.Drain();
  ASSERT_EQ(0, dtmf.AddTone(3, 100, 0));
  EXPECT_TRUE(TraceLines::Has(trace.Drain(),
                              "DtmfInband::AddTone() new tone interrupts ongoing tone"));
}

TEST(DtmfInbandTest, ContinuousToneRunsUntilStopped) {
  DtmfInband dtmf(1);
  ASSERT_EQ(0, dtmf.StartTone(9, 20));
  int16_t out[DtmfInband::kMaxFrameSamples];
  uint16_t length = 0;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(0, dtmf.Get10msTone(out, length));
  // No rate was set in this test, so 80 samples a frame show that the generator starts at 8000 Hz.
  EXPECT_EQ(80, length);
  EXPECT_TRUE(dtmf.IsAddingTone());
  // A continuous tone also blocks a second start, even of the same event, until StopTone.
  EXPECT_EQ(-1, dtmf.StartTone(9, 20));
  EXPECT_EQ(0, dtmf.StopTone());
  EXPECT_FALSE(dtmf.IsAddingTone());
  EXPECT_EQ(0, dtmf.StartTone(4, 20));
  // A timed tone takes over from a continuous one and ends.
  ASSERT_EQ(0, dtmf.AddTone(4, 10, 20));
  dtmf.Get10msTone(out, length);
  EXPECT_FALSE(dtmf.IsAddingTone());
}

TEST(DtmfInbandTest, DelaySinceTheLastToneCountsTensOfMsAndWraps) {
  DtmfInband dtmf(1);
  EXPECT_EQ(1000, dtmf.DelaySinceLastTone());
  dtmf.UpdateDelaySinceLastTone();
  EXPECT_EQ(1010, dtmf.DelaySinceLastTone());
  ASSERT_EQ(0, dtmf.AddTone(1, 10, 0));
  int16_t out[DtmfInband::kMaxFrameSamples];
  uint16_t length = 0;
  dtmf.Get10msTone(out, length);
  EXPECT_EQ(0, dtmf.DelaySinceLastTone());
  // 2^30 is passed after 107374183 steps of 10 ms.
  for (int i = 0; i < 107374182; ++i) dtmf.UpdateDelaySinceLastTone();
  // 107374182 steps of 10 ms give 1073741820, just 4 below 2^30. The next step would pass it, so
  // the counter returns to its starting value of 1000.
  EXPECT_EQ(1073741820, dtmf.DelaySinceLastTone());
  dtmf.UpdateDelaySinceLastTone();
  EXPECT_EQ(1000, dtmf.DelaySinceLastTone());
  dtmf.Init();
  EXPECT_EQ(1000, dtmf.DelaySinceLastTone());
}

}  // namespace
}  // namespace morva
