// The voice engine adapter over virtual sound devices on the stepped clock,
// for the adapter's tests, and a network interface that keeps what a media
// channel sends.
#ifndef VESK_SESSION_PHONE_MORVAVOICE_TESTUTIL_H_
#define VESK_SESSION_PHONE_MORVAVOICE_TESTUTIL_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/testing/virtual_audio_devices.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/morvavoiceengine.h"
#include "vesk/session/phone/morvavoicemediachannel.h"

namespace phone {

using MorvaLog = vesk_base::testing_util::LogCapture;

// Keeps every packet sent through it (engine threads), for the test thread.
class MorvaTestNetwork : public MediaChannel::NetworkInterface {
 public:
  bool SendPacket(vesk_base::Buffer* packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtp_.emplace_back(packet->data(), packet->data() + packet->length());
    return true;
  }
  bool SendRtcp(vesk_base::Buffer* packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtcp_.emplace_back(packet->data(), packet->data() + packet->length());
    return true;
  }
  int SetOption(MediaChannel::SocketType, vesk_base::Socket::Option, int) override { return 0; }

  std::vector<std::vector<char>> TakeRtp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(rtp_);
  }
  std::vector<std::vector<char>> TakeRtcp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(rtcp_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<char>> rtp_;
  std::vector<std::vector<char>> rtcp_;
};

// The sequence number of an RTP packet.
inline int MorvaTestSeq(const std::vector<char>& packet) {
  return (static_cast<unsigned char>(packet[2]) << 8) | static_cast<unsigned char>(packet[3]);
}

class MorvaVoiceTest : public testing::Test {
 protected:
  MorvaVoiceTest() : engine_(std::make_unique<MorvaVoiceEngine>()) {}
  ~MorvaVoiceTest() override {
    channels_.clear();
    if (engine_) engine_->Terminate();
    engine_.reset();
  }

  // A network that lives until the channels and the engine are gone: the
  // device threads may still be sending through it after the test body or a
  // fixture's own members have ended.
  MorvaTestNetwork* NewNetwork() {
    networks_.push_back(std::make_unique<MorvaTestNetwork>());
    return networks_.back().get();
  }

  // An initialised engine and a channel over it on |network|.
  MorvaVoiceMediaChannel* InitAndCreateChannel(MorvaTestNetwork* network = nullptr) {
    if (!engine_->initialised() && !engine_->Init()) return nullptr;
    return CreateChannel(network);
  }
  MorvaVoiceMediaChannel* CreateChannel(MorvaTestNetwork* network = nullptr) {
    auto* channel = static_cast<MorvaVoiceMediaChannel*>(engine_->CreateChannel());
    if (!channel) return nullptr;
    channel->SetInterface(network);
    channels_.emplace_back(channel);
    return channel;
  }
  // Hands every packet |from| kept to |to| (on the test's thread, as the
  // media layer's worker would).
  static int Deliver(MorvaTestNetwork* from, MorvaVoiceMediaChannel* to) {
    int count = 0;
    for (std::vector<char>& p : from->TakeRtp()) {
      vesk_base::Buffer packet(p.data(), p.size());
      to->OnPacketReceived(&packet);
      ++count;
    }
    for (std::vector<char>& p : from->TakeRtcp()) {
      vesk_base::Buffer packet(p.data(), p.size());
      to->OnRtcpReceived(&packet);
    }
    return count;
  }

  std::vector<std::unique_ptr<MorvaTestNetwork>> networks_;  // outlives the rest
  morva::voe_test::VirtualAudioDevices devices_;
  std::unique_ptr<MorvaVoiceEngine> engine_;
  std::vector<std::unique_ptr<MorvaVoiceMediaChannel>> channels_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVAVOICE_TESTUTIL_H_
