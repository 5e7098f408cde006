/*
 * Drives the network interface through a real engine and checks return values together with the
 * error codes behind them. The fixture builds a new engine for each test and fetches two
 * interfaces from it. They share the engine's last error, so a failure caused through network_ is
 * read through base_. The tests walk the states in order: before Init(), with a channel, while
 * sending, and after stopping.
 */
#include "morva/video_engine/vienetworkimpl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/vienetwork.h"
#include "platform/testing/missing.h"

namespace morva {
namespace {

// The callbacks are empty because the tests look at the codes of registration, not at reports.
class VieNetworkTestObserver : public ViENetworkObserver {
 public:
  void OnPeriodicDeadOrAlive(const int, const bool) override {}
  void PacketTimeout(const int, const ViEPacketTimeout) override {}
};

class ViENetworkImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = VideoEngine::Create();
    base_ = ViEBase::GetInterface(engine_);
    network_ = ViENetwork::GetInterface(engine_);
    // A fatal failure in SetUp() keeps the test body from running, so no test works with a null
    // interface.
    ASSERT_TRUE(base_ && network_);
  }
  void TearDown() override {
    // Both interfaces are given back before the engine is deleted. Each was fetched once, so a
    // single Release() is expected to return 0.
    EXPECT_EQ(0, network_->Release());
    EXPECT_EQ(0, base_->Release());
    EXPECT_TRUE(VideoEngine::Delete(engine_));
  }
  VideoEngine* engine_ = nullptr;
  ViEBase* base_ = nullptr;
  ViENetwork* network_ = nullptr;
};

TEST_F(ViENetworkImplTest, TransportWhileSendingAndTheSendCodes) {
  // Channel 0 does not exist yet either, but the code is 12000 and not 12500: the missing Init()
  // is noticed before the channel is looked up.
  EXPECT_EQ(-1, network_->SetSendGQoS(0, true, 1));
  EXPECT_EQ(12000, base_->LastError());
  ASSERT_EQ(0, base_->Init());
  int channel = -1;
  ASSERT_EQ(0, base_->CreateChannel(channel));
  // Now the channel exists, and the refusal moves on to 12508.
  EXPECT_EQ(-1, network_->SetSendGQoS(channel, true, 1));
  EXPECT_EQ(12508, base_->LastError());
  RtpTestTransport transport;
  ASSERT_EQ(0, network_->RegisterSendTransport(channel, transport));
  ASSERT_EQ(0, base_->StartSend(channel));
  // A second start is refused but leaves the channel sending, which the two 12503 checks below
  // depend on.
  EXPECT_EQ(-1, base_->StartSend(channel));
  EXPECT_EQ(12006, base_->LastError());
  EXPECT_EQ(-1, network_->DeregisterSendTransport(channel));
  EXPECT_EQ(12503, base_->LastError());
  // The same transport is still registered at this point, yet the code is the one for a sending
  // channel.
  EXPECT_EQ(-1, network_->RegisterSendTransport(channel, transport));
  EXPECT_EQ(12503, base_->LastError());
  ASSERT_EQ(0, base_->StopSend(channel));
  ASSERT_EQ(0, network_->DeregisterSendTransport(channel));
  // Stopping and deregistering leave the channel free to take the same transport again.
  EXPECT_EQ(0, network_->RegisterSendTransport(channel, transport));
  // Shorter than a header: the module's refusal.
  ASSERT_EQ(0, base_->StartReceive(channel));
  EXPECT_EQ(-1, network_->ReceivedRTPPacket(channel, "\x80", 1));
  // Channel 9 was never created, so the code is 12500 whatever the packet holds.
  EXPECT_EQ(-1, network_->ReceivedRTPPacket(9, "\x80", 1));
  EXPECT_EQ(12500, base_->LastError());
  ASSERT_EQ(0, base_->StopReceive(channel));
}

TEST_F(ViENetworkImplTest, ObserverAndMissingChannels) {
  ASSERT_EQ(0, base_->Init());
  int channel = -1;
  ASSERT_EQ(0, base_->CreateChannel(channel));
  // No observer is set yet, so both calls up to the registration end with 12510.
  EXPECT_EQ(-1, network_->DeregisterObserver(channel));
  EXPECT_EQ(12510, base_->LastError());
  EXPECT_EQ(-1, network_->SetPeriodicDeadOrAliveStatus(channel, true));
  EXPECT_EQ(12510, base_->LastError());
  VieNetworkTestObserver observer;
  ASSERT_EQ(0, network_->RegisterObserver(channel, observer));
  EXPECT_EQ(-1, network_->RegisterObserver(channel, observer));
  EXPECT_EQ(12509, base_->LastError());
  EXPECT_EQ(0, network_->SetPeriodicDeadOrAliveStatus(channel, true));
  // The observer is a local object that dies before TearDown() deletes the engine, so it is taken
  // out first.
  EXPECT_EQ(0, network_->DeregisterObserver(channel));
  // False alone could mean that IPv6 is off; the 12500 that follows shows that the channel was not
  // found.
  EXPECT_FALSE(network_->IsIPv6Enabled(9));
  EXPECT_EQ(12500, base_->LastError());
  unsigned short rtp = 0, rtcp = 0;
  char address[64];
  EXPECT_EQ(-1, network_->GetSourceInfo(channel, rtp, rtcp, address, 15));
  EXPECT_EQ(12511, base_->LastError());
}

TEST_F(ViENetworkImplTest, LocalAddressAsPythonSeesIt) {
  char address[64] = {};
  EXPECT_EQ(-1, network_->GetLocalIP(address));
  EXPECT_EQ(12000, base_->LastError());
  ASSERT_EQ(0, base_->Init());
  EXPECT_EQ(-1, network_->GetLocalIP(nullptr));
  EXPECT_EQ(12505, base_->LastError());
  // popen() starts a shell, so a missing interpreter does not show as a null stream but as empty
  // output. Error text is discarded to keep it from being taken for the address.
  FILE* python = popen(
      "/usr/bin/python3 -c 'import socket; "
      "print(socket.gethostbyname(socket.gethostname()))' 2>/dev/null",
      "r");
  ASSERT_TRUE(python);
  char expected[64] = {};
  const bool read = std::fgets(expected, sizeof(expected), python) != nullptr;
  pclose(python);
  if (!read)
    VESK_TEST_MISSING() << "python3 does not resolve this host's name";
  // fgets() keeps the line end, which would make the comparison below fail.
  std::string want(expected);
  while (!want.empty() && (want.back() == '\n' || want.back() == '\r'))
    want.pop_back();
  ASSERT_EQ(0, network_->GetLocalIP(address));
  EXPECT_EQ(want, std::string(address));
}

}  // namespace
}  // namespace morva
