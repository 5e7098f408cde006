// A voice call of one engine through its base interface, for tools and
// benchmarks: Init with the engine's own device module, channel 0 sending
// the microphone and channel 1 playing what it receives on the speaker,
// over the engine's sockets on 127.0.0.1 (each channel receives on a port
// of its own, so that both hear the other's RTCP) or over an application
// transport that hands each packet straight to the other channel.
#ifndef MORVA_VOICE_ENGINE_TESTING_VOICE_CALL_H_
#define MORVA_VOICE_ENGINE_TESTING_VOICE_CALL_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"

namespace morva {

class AudioDeviceModule;
class AudioTransport;
class VoiceEngine;

namespace voe {
class Channel;
class SharedData;
}  // namespace voe

namespace voe_test {

struct VoiceCallOptions {
  // "PCMU" (8 kHz) or "L16" (16 kHz), in 20 ms packets.
  std::string codec = "PCMU";
  bool external_transport = false;
};

class VoiceCall : public VoiceEngineObserver {
 public:
  static constexpr int kSender = 0;
  static constexpr int kReceiver = 1;

  explicit VoiceCall(const VoiceCallOptions& options);
  ~VoiceCall() override;

  VoiceCall(const VoiceCall&) = delete;
  VoiceCall& operator=(const VoiceCall&) = delete;

  // Init, both channels, the transport, then receiving and playout on the
  // receiver and sending on the sender. False with |*error| on failure.
  bool Start(std::string* error);
  // Stops both sides, deletes the channels and terminates the engine.
  void Stop();

  VoiceEngine* engine() const { return engine_; }
  VoEBase* base() const { return base_; }
  voe::SharedData& shared() const;
  // The channel of kSender or kReceiver, held by the call.
  voe::Channel* channel(int which) const;
  int channel_id(int which) const { return which == kSender ? sender_ : receiver_; }
  AudioDeviceModule* device() const;
  // The engine's side of the device's 10 ms hand-overs.
  AudioTransport& transport() const;
  uint16_t port(int which) const { return which == kSender ? sender_port_ : receiver_port_; }

  struct ChannelReport {
    RTCPStatistics rtcp;
    unsigned int jitter_ms = 0;
    unsigned int max_jitter_ms = 0;
    unsigned int discarded = 0;
  };
  ChannelReport Report(int which) const;
  // The receiver's estimate of the delay from the network to the speaker.
  int DelayEstimateMs() const;
  // The devices' own delays; 0 when unknown.
  uint16_t PlayoutDelayMs() const;
  uint16_t RecordingDelayMs() const;
  // Speech levels 0..9: the microphone (after processing) and the speaker.
  int MicrophoneLevel() const;
  int SpeakerLevel() const;

  // The codes the engine reported to its observer.
  std::vector<int> ErrorCodes();

  void CallbackOnError(int channel, int errCode) override;

 private:
  VoiceCallOptions options_;
  VoiceEngine* engine_ = nullptr;
  VoEBase* base_ = nullptr;
  int sender_ = -1;
  int receiver_ = -1;
  uint16_t sender_port_ = 0;
  uint16_t receiver_port_ = 0;
  bool started_ = false;
  LoopTransport forward_;
  LoopTransport back_;
  std::mutex mutex_;
  std::vector<int> error_codes_;
};

// The digits of a DTMF string as telephone events (0-9, * 10, # 11, A-D
// 12-15); false for any other character.
bool DtmfEvents(const std::string& digits, std::vector<unsigned char>* events);

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_VOICE_CALL_H_
