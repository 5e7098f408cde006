/*
 * Checks the trace parser on small texts, then runs links on the real clock to check order,
 * overflow and repeatable loss. The sink is filled on the link's thread and read on the test's, so
 * it carries its own lock, and the link is stopped before the sink goes out of scope.
 */
#include "platform/dez/dezlink.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(DezLinkTest, TraceParsing) {
  struct Case {
    const char* text;
    bool ok;
    size_t count;
  } cases[] = {
      {"0 4000\n20000 1000\n40000 2500\n", true, 3},
      {"# comment\n\n0 100\r\n", true, 1},
      {"0 4000 extra\n", false, 0},
      {"10 100\n5 100\n", false, 0},
      {"-1 100\n", false, 0},
      {"", false, 0},
      {"abc\n", false, 0},
      // Rates whose bit/s fit 32 bits.
      {"0 4294967\n", true, 1},
      {"0 4294968\n", false, 0},
  };
  for (const Case& c : cases) {
    DezLinkStep steps[4];
    size_t count = 0;
    std::string error;
    EXPECT_EQ(DezLinkParseTraceSteps(c.text, steps, 4, &count, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(count, c.count) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  // Two valid lines with room for one: the second must be refused, not written past the array.
  DezLinkStep one[1];
  size_t count = 0;
  std::string error;
  EXPECT_FALSE(DezLinkParseTraceSteps("0 1\n1 2\n", one, 1, &count, &error));
}

struct DezLinkSink {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<uint8_t> first_bytes;
};

void DezLinkSinkDeliver(void* user, const uint8_t* data, size_t, int64_t sent, int64_t arrival) {
  DezLinkSink* sink = static_cast<DezLinkSink*>(user);
  EXPECT_GE(arrival, sent);
  std::lock_guard<std::mutex> hold(sink->mutex);
  sink->first_bytes.push_back(data[0]);
  sink->done.notify_all();
}

TEST(DezLinkTest, DeliversInOrderAndDropsAtTheFullQueue) {
  const DezLinkStep steps[] = {{0, 8}};  // 1 byte per ms
  DezLinkConfig config;
  config.queue_bytes = 300;
  config.delay_ms = 1;
  config.steps = steps;
  config.step_count = 1;
  DezLinkSink sink;
  DezLink link;
  ASSERT_TRUE(DezLinkStart(&link, config, &DezLinkSinkDeliver, &sink));
  std::vector<uint8_t> packet(100);
  int accepted = 0;
  for (uint8_t i = 0; i < 6; ++i) {
    packet[0] = i;
    accepted += DezLinkSend(&link, packet.data(), packet.size()) ? 1 : 0;
  }
  // Each packet needs 100 ms to leave, far longer than the loop takes, so three packets fill the
  // 300 bytes and the other three overflow.
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(DezLinkOverflows(&link), 3u);
  EXPECT_EQ(DezLinkCurrentRate(&link), 8000u);
  {
    std::unique_lock<std::mutex> hold(sink.mutex);
    sink.done.wait(hold, [&] { return sink.first_bytes.size() == 3; });
  }
  EXPECT_EQ(sink.first_bytes, (std::vector<uint8_t>{0, 1, 2}));
  DezLinkStop(&link);
}

TEST(DezLinkTest, SeededLossRepeats) {
  const DezLinkStep steps[] = {{0, 100000}};
  DezLinkConfig config;
  // The 200 one-byte packets cannot fill this queue, so random loss is the sole reason for a drop.
  config.queue_bytes = 1 << 20;
  config.loss = 0.3;
  config.seed = 7;
  config.steps = steps;
  config.step_count = 1;
  uint64_t losses[2];
  for (uint64_t& lost : losses) {
    DezLinkSink sink;
    DezLink link;
    ASSERT_TRUE(DezLinkStart(&link, config, &DezLinkSinkDeliver, &sink));
    uint8_t byte = 0;
    for (int i = 0; i < 200; ++i) DezLinkSend(&link, &byte, 1);
    // Losses are counted inside DezLinkSend, so the number is final here without waiting for
    // deliveries.
    lost = DezLinkLosses(&link);
    DezLinkStop(&link);
  }
  EXPECT_EQ(losses[0], losses[1]);
  // About 200 * 0.3 = 60 losses are expected; the wide bounds allow for differences between
  // standard libraries.
  EXPECT_GT(losses[0], 20u);
  EXPECT_LT(losses[0], 120u);
}

}  // namespace
}  // namespace platform
