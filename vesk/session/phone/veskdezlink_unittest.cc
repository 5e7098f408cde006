/*
 * Sends packets through the emulated link and compares what comes out, and what is logged, with
 * what went in. The cases cover order and delay without loss, complete loss, and a link built from
 * the environment variable. Deliveries come on the link's own thread, so the collector locks its
 * list and lets a test wait for a number of packets.
 */
#include "vesk/session/phone/veskdezlink.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testsupport.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/veskdeztransport.h"

namespace phone {
namespace {

namespace fs = std::filesystem;

// Must outlive the link it serves, as the callback holds a plain pointer to it. The tests declare
// it before the link for that reason.
struct VeskDezLinkOutput {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, std::string>> packets;

  VeskDezLink::Output Callback() {
    return [this](int component, vesk_base::Buffer* packet) {
      std::lock_guard<std::mutex> hold(mutex);
      packets.emplace_back(component, std::string(packet->data(), packet->length()));
      changed.notify_all();
    };
  }
  // False when the packets have not come within ten seconds, so a stuck link fails the test
  // instead of hanging it.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(10),
                            [&] { return packets.size() >= count; });
  }
};

platform::DezLinkFixture VeskDezLinkFixture(double loss, int64_t delay_ms) {
  platform::DezLinkFixture fixture;
  fixture.rate_trace = "trace.txt";
  fixture.delay_ms = delay_ms;
  fixture.loss = loss;
  // At this rate a packet of 100 bytes takes about 0.1 ms, little beside the 30 ms delay under
  // test.
  fixture.steps = {{0, 8000}};  // a byte a microsecond
  return fixture;
}

TEST(VeskDezLinkTest, CarriesRtpAndRtcpInOrderAfterTheDelay) {
  VeskDezLinkOutput out;
  vesk_base::testing_util::LogCapture log(vesk_base::LS_INFO);
  VeskDezLink link("test", VeskDezLinkFixture(0.0, 30), out.Callback());
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) {
    // Length and letter differ from packet to packet, from 100 times 'a' to 105 times 'f', so a
    // swapped or cut packet shows.
    const std::string bytes(100 + i, static_cast<char>('a' + i));
    vesk_base::Buffer packet(bytes.data(), bytes.size());
    // Packets 2 and 5 go out as RTCP and the others as RTP, so the components mix in one queue.
    EXPECT_TRUE(link.Send(i % 3 == 2 ? DezTransportMediaChannel::kRtcp
                                     : DezTransportMediaChannel::kRtp,
                          packet));
  }
  ASSERT_TRUE(out.WaitFor(6));
  // Checked from below only, since a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(30));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out.packets[i].first,
              i % 3 == 2 ? DezTransportMediaChannel::kRtcp : DezTransportMediaChannel::kRtp);
    EXPECT_EQ(out.packets[i].second, std::string(100 + i, static_cast<char>('a' + i)));
  }
  link.Stop();
  EXPECT_TRUE(log.Has("Kit link started at "));
  EXPECT_TRUE(log.Has("Kit link stopped: 6 packets sent, 6 delivered, 0 lost"));
  // Stopped, nothing more goes out.
  vesk_base::Buffer late("x", 1);
  EXPECT_FALSE(link.Send(DezTransportMediaChannel::kRtp, late));
}

TEST(VeskDezLinkTest, LossIsTheNetworks) {
  VeskDezLinkOutput out;
  vesk_base::testing_util::LogCapture log(vesk_base::LS_INFO);
  {
    // The inner scope destroys the link, which stops it and writes the counts to the log before
    // the checks below read them.
    VeskDezLink link("test", VeskDezLinkFixture(1.0, 0), out.Callback());
    vesk_base::Buffer packet("rtp", 3);
    // With a loss of 1.0 no packet arrives, yet Send still returns true.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(link.Send(DezTransportMediaChannel::kRtp, packet));
  }
  EXPECT_TRUE(out.packets.empty());
  EXPECT_TRUE(log.Has("Kit link stopped: 4 packets sent, 0 delivered, 4 lost, 0 dropped"));
}

TEST(VeskDezLinkTest, FromTheEnvironment) {
  const fs::path dir =
      fs::path(testing::TempDir()) / ("vesk_veskdezlink_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The two lines are the two rate steps, and the 1500 of the first is the rate expected in the
  // log below.
  std::ofstream(dir / "trace.txt") << "0 1500\n20000 400\n";
  std::ofstream(dir / "good.json") << R"({"rate_trace": "trace.txt", "delay_ms": 30})";
  // A loss of 1.0 already loses every packet; 2 is out of range and makes the loading fail.
  std::ofstream(dir / "bad.json") << R"({"rate_trace": "trace.txt", "loss": 2})";
  platform::ScopedEnv env(VeskDezLink::kVariable);
  VeskDezLinkOutput out;
  vesk_base::testing_util::LogCapture log(vesk_base::LS_INFO);

  env.Unset();
  EXPECT_EQ(VeskDezLink::FromEnvironment(out.Callback()), nullptr);
  env.Set("");
  EXPECT_EQ(VeskDezLink::FromEnvironment(out.Callback()), nullptr);
  // Unset and empty both return before anything is logged.
  EXPECT_EQ(log.text(), "");

  env.Set((dir / "good.json").string());
  // The link is destroyed at the end of the statement without having started, so only its
  // constructor logs.
  EXPECT_NE(VeskDezLink::FromEnvironment(out.Callback()), nullptr);
  EXPECT_TRUE(log.Has("2 rate steps from 1500 kbit/s, delay 30 ms")) << log.text();

  // A fixture that cannot be loaded says why, once, and shapes nothing.
  for (const char* name : {"bad.json", "missing.json"}) {
    log.Clear();
    env.Set((dir / name).string());
    EXPECT_EQ(VeskDezLink::FromEnvironment(out.Callback()), nullptr);
    EXPECT_EQ(log.Count("Kit link not shaped: "), 1u) << log.text();
  }
  EXPECT_TRUE(log.Has("missing.json: cannot be opened"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace phone
