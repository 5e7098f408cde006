/*
 * Runs a one-way voice call inside one process: a sending and a receiving channel of the same
 * engine, joined either by in-memory transports or by loopback sockets. Start builds the engine,
 * channels, codec and transport in that order, and Stop takes them down, also after a Start that
 * failed halfway. In between, the report methods read statistics, delays and levels from the
 * engine's internals. Error callbacks are collected under a mutex for the test to read.
 */
#include "morva/voice_engine/testing/voice_call.h"

#include <cctype>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_device/audiodevicemodule.h"
#include "morva/udp_transport/udptestports.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/scoped_channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/transmit_mixer.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace voe_test {

VoiceCall::VoiceCall(const VoiceCallOptions& options) : options_(options) {
  forward_.set_keep(false);
  back_.set_keep(false);
}

VoiceCall::~VoiceCall() { Stop(); }

// The cast goes through VoiceEngineImpl to reach its SharedData base. It needs a live engine, as
// do the accessors and reports built on it.
voe::SharedData& VoiceCall::shared() const { return *static_cast<VoiceEngineImpl*>(engine_); }

voe::Channel* VoiceCall::channel(int which) const {
  // The scoped holder ends on return, so use the pointer only while the call's channels exist.
  voe::ScopedChannel sc(shared().channel_manager(), channel_id(which));
  return sc.GetChannel();
}

AudioDeviceModule* VoiceCall::device() const { return shared().audio_device(); }

AudioTransport& VoiceCall::transport() const { return *static_cast<VoiceEngineImpl*>(engine_); }

bool VoiceCall::Start(std::string* error) {
  // Adds the engine's last error, or 0 when there is no base interface yet, and returns false so
  // callers can return it directly. It undoes nothing; Stop does the cleaning up.
  auto fail = [&](const std::string& what) {
    *error = what + " (last error " + std::to_string(base_ != nullptr ? base_->LastError() : 0) +
             ")";
    return false;
  };
  engine_ = VoiceEngine::Create();
  base_ = engine_ != nullptr ? VoEBase::GetInterface(engine_) : nullptr;
  if (base_ == nullptr) return fail("cannot make the engine");
  if (base_->RegisterVoiceEngineObserver(*this) != 0) return fail("cannot register the observer");
  if (base_->Init() != 0) return fail("Init failed");

  sender_ = base_->CreateChannel();
  receiver_ = base_->CreateChannel();
  if (sender_ < 0 || receiver_ < 0) return fail("cannot make the channels");
  // Set as soon as both channels exist, so that Stop deletes them even if a later step fails.
  started_ = true;

  const int rate = options_.codec == "L16" ? 16000 : 8000;
  CodecInst codec;
  if (AudioCodingModule::CodecByName(options_.codec.c_str(), codec, rate, 1) != 0) {
    return fail("no codec " + options_.codec);
  }
  // 20 ms of samples per packet: 320 for L16 at 16000 Hz, 160 for the codecs at 8000 Hz.
  codec.pacsize = rate / 50;
  if (channel(kSender)->SetSendCodec(codec) != 0) return fail("cannot set the send codec");

  if (options_.external_transport) {
    // Crossed over: what the sender sends goes to the receiver and the reverse. Receivers are set
    // before the channels can use the transports.
    forward_.set_receiver(channel(kReceiver));
    back_.set_receiver(channel(kSender));
    if (channel(kSender)->RegisterExternalTransport(forward_) != 0 ||
        channel(kReceiver)->RegisterExternalTransport(back_) != 0) {
      return fail("cannot register the transports");
    }
  } else {
    sender_port_ = FreeLoopbackPortPair();
    receiver_port_ = FreeLoopbackPortPair();
    // Each channel listens on its own port and sends to the other's. The chain stops at the first
    // failure, so later calls do not run.
    if (sender_port_ == 0 || receiver_port_ == 0 || sender_port_ == receiver_port_ ||
        base_->SetLocalReceiver(sender_, sender_port_, kVoEDefault, "127.0.0.1") != 0 ||
        base_->SetLocalReceiver(receiver_, receiver_port_, kVoEDefault, "127.0.0.1") != 0 ||
        base_->SetSendDestination(sender_, receiver_port_, "127.0.0.1") != 0 ||
        base_->SetSendDestination(receiver_, sender_port_, "127.0.0.1") != 0) {
      return fail("cannot set up the sockets");
    }
  }
  // The receiver listens and plays before the sender starts sending, so the first packets find it
  // ready.
  if (base_->StartReceive(receiver_) != 0 || base_->StartPlayout(receiver_) != 0 ||
      base_->StartReceive(sender_) != 0 || base_->StartSend(sender_) != 0) {
    return fail("cannot start the call");
  }
  return true;
}

void VoiceCall::Stop() {
  if (base_ != nullptr) {
    if (started_) {
      base_->StopSend(sender_);
      base_->StopPlayout(receiver_);
      base_->StopListen(receiver_);
      base_->StopListen(sender_);
      if (options_.external_transport) {
        // No packet reaches a channel that goes away.
        forward_.set_receiver(nullptr);
        back_.set_receiver(nullptr);
        channel(kSender)->DeRegisterExternalTransport();
        channel(kReceiver)->DeRegisterExternalTransport();
      }
      base_->DeleteChannel(sender_);
      base_->DeleteChannel(receiver_);
      started_ = false;
    }
    // The engine holds a reference to this object as its observer, so it is removed before
    // shutdown.
    base_->DeRegisterVoiceEngineObserver();
    base_->Terminate();
    base_->Release();
    base_ = nullptr;
  }
  if (engine_ != nullptr) VoiceEngine::Delete(engine_);
}

VoiceCall::ChannelReport VoiceCall::Report(int which) const {
  ChannelReport report;
  voe::Channel* found = channel(which);
  // A channel that is not found gives a default report, not an error.
  if (found == nullptr) return report;
  found->GetRTPStatistics(report.rtcp);
  found->GetRTPStatistics(report.jitter_ms, report.max_jitter_ms, report.discarded);
  return report;
}

int VoiceCall::DelayEstimateMs() const {
  int delay = 0;
  if (voe::Channel* found = channel(kReceiver)) found->GetDelayEstimate(delay);
  return delay;
}

uint16_t VoiceCall::PlayoutDelayMs() const {
  uint16_t delay = 0;
  // 0 also stands for no device or a failed query.
  if (device() == nullptr || device()->PlayoutDelay(&delay) != 0) return 0;
  return delay;
}

uint16_t VoiceCall::RecordingDelayMs() const {
  uint16_t delay = 0;
  if (device() == nullptr || device()->RecordingDelay(&delay) != 0) return 0;
  return delay;
}

int VoiceCall::MicrophoneLevel() const { return shared().transmit_mixer()->AudioLevel(); }

int VoiceCall::SpeakerLevel() const {
  uint32_t level = 0;
  shared().output_mixer()->GetSpeechOutputLevel(level);
  return static_cast<int>(level);
}

std::vector<int> VoiceCall::ErrorCodes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_codes_;
}

void VoiceCall::CallbackOnError(int, int errCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  error_codes_.push_back(errCode);
}

bool DtmfEvents(const std::string& digits, std::vector<unsigned char>* events) {
  events->clear();
  for (char c : digits) {
    // toupper needs an unsigned char value, as a negative char would be undefined behaviour.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper >= '0' && upper <= '9') {
      events->push_back(static_cast<unsigned char>(upper - '0'));
    } else if (upper == '*') {
      events->push_back(10);
    } else if (upper == '#') {
      events->push_back(11);
    } else if (upper >= 'A' && upper <= 'D') {
      // Letters follow # at 11: 'd' becomes 'D' and gives 12 + 3 = 15.
      events->push_back(static_cast<unsigned char>(12 + upper - 'A'));
    } else {
      // Events before the bad character stay in |events|: "1x" returns false with 1 stored.
      return false;
    }
  }
  return true;
}

}  // namespace voe_test
}  // namespace morva
