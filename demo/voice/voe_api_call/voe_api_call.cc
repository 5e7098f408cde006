// voe_api_call: a call from the virtual microphone to the virtual speakers
// driven only through the voice engine's API interfaces, as the media
// engine adapter drives them. Channel 0 sends, channel 1 receives and plays.
//
//   voe_api_call --fixture call2.json --seconds 20
//
// The fixture has one microphone and two speakers ("spk", then "spk2");
// playout moves to the second one at half time. The call's steps, by
// second (of 20; shorter calls scale them):
//   0   the codec list, the devices, the processing settings (noise 6,
//       gain 3, echo 4 then 3, echo metrics), SSRC 1111, a CNAME, the audio
//       level extension (id 1), FEC; both channels over an external
//       transport pair through an XOR cipher, PCMU
//   4   over UDP on 127.0.0.1 with DSCP 46, no cipher; an APP packet
//   6   "123#" out of band with feedback; 7: one event with direct feedback
//   8   G722, 12: L16 at 16 kHz (stop, set, start)
//   9   pan 1.0/0.5 on the speaker and channel 1 scaled by 0.5
//   10  playout to the second speaker
// Each second it prints the levels, both channels' statistics, the
// playout time stamp, the delay estimate and the buffer sizes.
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "demo/common/demo_options.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/udp_transport/udptestports.h"
#include "morva/voice_engine/voe_audio_processing.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_codec.h"
#include "morva/voice_engine/voe_dtmf.h"
#include "morva/voice_engine/voe_encryption.h"
#include "morva/voice_engine/voe_hardware.h"
#include "morva/voice_engine/voe_jit_buf_stats.h"
#include "morva/voice_engine/voe_network.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"
#include "morva/voice_engine/voe_video_sync.h"
#include "morva/voice_engine/voe_volume_control.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace {

// Plays a scripted call between two channels of one voice engine and prints what the engine
// reports as it goes. main takes the engine's interfaces, sets up processing, codec and an
// in-process transport, then wakes once a second to apply the steps due and to print a line.
// ApiCall::Step reports a refused setting and lets the call go on; a refusal in the first starts
// or in opening the sockets sets status 1 and goes straight to the closing reports and teardown.
// Packets first travel from one channel to the other inside the process, and later over loopback
// sockets.
struct ApiCallOptions {
  std::string fixture;
  int seconds = 20;
};

constexpr char kUsage[] =
    "usage: voe_api_call --fixture call2.json [--seconds N]   a call driven through the API"
    " interfaces\n"
    "  --fixture F   the virtual audio fixture: one microphone, speakers \"spk\" and \"spk2\"\n"
    "  --seconds N   length of the call, 10..3600 (default 20; the steps scale with it)\n";

int ApiCallUsage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool ApiCallParse(int argc, char** argv, ApiCallOptions& options) {
  if (!vesk_demo::DemoOptions()
           .Text("--fixture", &options.fixture)
           .Number("--seconds", &options.seconds)
           .Parse(argc, argv)) {
    return false;
  }
  // The fixture has no default, so leaving it out counts as bad arguments, as does a length out of
  // range; main then prints the usage and returns 2.
  return !options.fixture.empty() && options.seconds >= 10 && options.seconds <= 3600;
}

// The engine's interfaces, each with its reference.
struct ApiCallInterfaces {
  // Each GetInterface call takes a reference that the destructor gives back, so this struct must
  // not be copied: the copy would release the same references again. The cast for |encryption| is
  // not checked at run time and relies on the engine being a VoiceEngineImpl.
  explicit ApiCallInterfaces(morva::VoiceEngine* engine)
      : base(morva::VoEBase::GetInterface(engine)),
        codec(morva::VoECodec::GetInterface(engine)),
        dtmf(morva::VoEDtmf::GetInterface(engine)),
        hardware(morva::VoEHardware::GetInterface(engine)),
        network(morva::VoENetwork::GetInterface(engine)),
        rtp(morva::VoERTP_RTCP::GetInterface(engine)),
        sync(morva::VoEVideoSync::GetInterface(engine)),
        jitter(morva::VoEJitBufStats::GetInterface(engine)),
        volume(morva::VoEVolumeControl::GetInterface(engine)),
        processing(morva::VoEAudioProcessing::GetInterface(engine)),
        // The engine object carries this part; no GetInterface hands it out.
        encryption(static_cast<morva::VoiceEngineImpl*>(engine)) {}
  // Releases the ten references in the reverse of the order they were taken. |encryption| is not
  // among them because the cast took no reference.
  ~ApiCallInterfaces() {
    processing->Release();
    volume->Release();
    jitter->Release();
    sync->Release();
    rtp->Release();
    network->Release();
    hardware->Release();
    dtmf->Release();
    codec->Release();
    base->Release();
  }

  morva::VoEBase* base;
  morva::VoECodec* codec;
  morva::VoEDtmf* dtmf;
  morva::VoEHardware* hardware;
  morva::VoENetwork* network;
  morva::VoERTP_RTCP* rtp;
  morva::VoEVideoSync* sync;
  morva::VoEJitBufStats* jitter;
  morva::VoEVolumeControl* volume;
  morva::VoEAudioProcessing* processing;
  // Part of the engine object itself, so it is valid only as long as the engine is.
  morva::VoEEncryption* encryption;
};

// One side of the application's transport pair: what a channel sends
// reaches the other channel through the network interface's receive rows.
class ApiCallPairTransport : public morva::Transport {
 public:
  // |peer| is the channel that gets the packets, not the one that sends them.
  ApiCallPairTransport(morva::VoENetwork* network, int peer) : network_(network), peer_(peer) {}
  // Hands the packet over within the send call itself, with no queue or thread between the
  // channels. It reports the full length as sent, whatever the receiving side made of the packet.
  int SendPacket(int, const void* data, int length) override {
    network_->ReceivedRTPPacket(peer_, data, static_cast<unsigned>(length));
    return length;
  }
  // The same for control packets, which have their own entry in the network interface.
  int SendRTCPPacket(int, const void* data, int length) override {
    network_->ReceivedRTCPPacket(peer_, data, static_cast<unsigned>(length));
    return length;
  }

 private:
  morva::VoENetwork* network_;
  int peer_;
};

// The application's cipher: every byte XORed with one key byte, the same
// both ways.
class ApiCallXorCipher : public morva::ExternalEncryption {
 public:
  // The channel number is ignored, so one object can serve both channels, and the four methods do
  // the same work.
  void Encrypt(int, unsigned char* in, unsigned char* out, int bytes_in, int* bytes_out) override {
    Xor(in, out, bytes_in, bytes_out);
  }
  void Decrypt(int, unsigned char* in, unsigned char* out, int bytes_in, int* bytes_out) override {
    Xor(in, out, bytes_in, bytes_out);
  }
  void EncryptRtcp(int, unsigned char* in, unsigned char* out, int bytes_in,
                   int* bytes_out) override {
    Xor(in, out, bytes_in, bytes_out);
  }
  void DecryptRtcp(int, unsigned char* in, unsigned char* out, int bytes_in,
                   int* bytes_out) override {
    Xor(in, out, bytes_in, bytes_out);
  }

 private:
  // Applying it twice gives the input back, which is why enciphering and deciphering share it:
  // 0x41 becomes 0x1b, and 0x1b becomes 0x41 again. The length does not change, so |out| needs no
  // more room than |in|, and the two may be the same buffer.
  static void Xor(const unsigned char* in, unsigned char* out, int bytes_in, int* bytes_out) {
    for (int i = 0; i < bytes_in; ++i) out[i] = in[i] ^ 0x5a;
    *bytes_out = bytes_in;
  }
};

// Bundles the interfaces with the two channel numbers for the operations that take several engine
// calls. It keeps only a reference to the interfaces and so must not outlive them.
class ApiCall {
 public:
  ApiCall(ApiCallInterfaces& api, int sender, int receiver)
      : api_(api), sender_(sender), receiver_(receiver) {}

  // Prints what failed with the engine's last error; the call goes on.
  bool Step(const char* what, int result) {
    // The engine call was made while the arguments were evaluated, so the last error is read
    // directly after it, before a later call can replace it.
    if (result == 0) return true;
    std::printf("%s refused (%d)\n", what, api_.base->LastError());
    return false;
  }

  // Searches the engine's own list for a mono entry of this name and rate and changes only its
  // packet size, so the payload type stays the engine's. Names are compared without regard to
  // case. |restart| is for a change in the middle of the call.
  bool SetSendCodec(const char* name, int rate, const char* label, bool restart) {
    morva::CodecInst codec;
    for (int i = 0; i < api_.codec->NumOfCodecs(); ++i) {
      if (api_.codec->GetCodec(i, codec) == 0 && strcasecmp(codec.plname, name) == 0 &&
          codec.plfreq == rate && codec.channels == 1) {
        // 20 ms packets.
        codec.pacsize = rate / 50;
        // While sending: stop, set, start.
        const bool sending = restart && api_.base->StopSend(sender_) == 0;
        const bool set = Step(label, api_.codec->SetSendCodec(sender_, codec));
        // Done whether or not the new codec was taken, so that a refusal does not leave the
        // channel stopped. If the stop itself failed, |sending| is false and no start is made.
        if (sending) api_.base->StartSend(sender_);
        if (set) std::printf("send codec: %s %d Hz, payload type %d\n", name, rate, codec.pltype);
        return set;
      }
    }
    // Reached only when no entry matches; the engine has refused nothing, so there is no error
    // number to print.
    std::printf("%s refused: no such codec\n", label);
    return false;
  }

  // The getters' results are not checked: the plain counters start at 0, and a getter that leaves
  // its argument alone shows up as 0 in the line.
  void PrintSecond(int second) {
    unsigned mic = 0, spk = 0, spk_full = 0;
    api_.volume->GetSpeechInputLevel(mic);
    // Channel -1 stands for the speaker output as a whole, while the next call asks for the
    // receiving channel alone.
    api_.volume->GetSpeechOutputLevel(-1, spk);
    api_.volume->GetSpeechOutputLevelFullRange(receiver_, spk_full);
    std::printf("t=%d levels mic=%u spk=%u ch1=%u", second, mic, spk, spk_full);
    for (int channel : {sender_, receiver_}) {
      morva::RTCPStatistics stats;
      unsigned jitter = 0, max_jitter = 0, discarded = 0;
      api_.rtp->GetRTCPStatistics(channel, stats);
      api_.rtp->GetRTPStatistics(channel, jitter, max_jitter, discarded);
      // The loss is a fraction in 256ths as RTCP carries it, so 64 means a quarter of the packets.
      std::printf(" ch%d rtt=%d jitter=%u lost=%u/256 sent=%d/%d received=%d/%d", channel,
                  stats.rttMs, jitter, stats.fractionLost, stats.packetsSent, stats.bytesSent,
                  stats.packetsReceived, stats.bytesReceived);
    }
    unsigned timestamp = 0;
    int delay = 0, buffer = 0;
    api_.sync->GetPlayoutTimestamp(receiver_, timestamp);
    api_.sync->GetDelayEstimate(receiver_, delay);
    api_.sync->GetPlayoutBufferSize(buffer);
    morva::ACMNetworkStatistics network;
    api_.jitter->GetNetworkStatistics(receiver_, network);
    std::printf(" playout_ts=%u delay=%d ms device_buffer=%d ms jitter_buffer=%u/%u ms\n",
                timestamp, delay, buffer, network.current_buffer_size_ms,
                network.preferred_buffer_size_ms);
    // Flushed so that each second's line can be read at once when the output goes to a pipe or a
    // file.
    std::fflush(stdout);
  }

 private:
  ApiCallInterfaces& api_;
  const int sender_;
  const int receiver_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  ApiCallOptions options;
  if (!ApiCallParse(argc, argv, options)) return ApiCallUsage();
  // The engine's own device module finds its endpoints here.
  setenv("VESK_AUDIO_FIXTURE", options.fixture.c_str(), 1);

  // Comes after the environment variable is set, so that the device module finds it whenever it
  // looks.
  morva::VoiceEngine* engine = morva::VoiceEngine::Create();
  if (engine == nullptr) return 1;
  int status = 0;
  {
    // The end of this block runs the destructor of |api|, which gives the interfaces back before
    // the final Delete below.
    ApiCallInterfaces api(engine);
    if (api.base->Init() != 0) {
      std::fprintf(stderr, "Init failed (%d)\n", api.base->LastError());
      morva::VoiceEngine::Delete(engine);
      return 1;
    }
    const int sender = api.base->CreateChannel();
    const int receiver = api.base->CreateChannel();
    ApiCall call(api, sender, receiver);

    std::printf("codecs: %d\n", api.codec->NumOfCodecs());
    for (int i = 0; i < api.codec->NumOfCodecs(); ++i) {
      morva::CodecInst codec;
      if (api.codec->GetCodec(i, codec) == 0) {
        std::printf("  %d: %s %d Hz %d ch, payload type %d\n", i, codec.plname, codec.plfreq,
                    codec.channels, codec.pltype);
      }
    }
    int playouts = 0, recordings = 0, layer = -1;
    api.hardware->GetNumOfPlayoutDevices(playouts);
    api.hardware->GetNumOfRecordingDevices(recordings);
    api.hardware->GetAudioDeviceLayer(layer);
    std::printf("audio layer %d, playout devices %d, recording devices %d\n", layer, playouts,
                recordings);
    // The index printed is the one SetPlayoutDevice takes, so the change at half time goes to the
    // device listed as 1.
    for (int i = 0; i < playouts; ++i) {
      char name[128] = {}, guid[128] = {};
      if (api.hardware->GetPlayoutDeviceName(i, name, guid) == 0)
        std::printf("  playout %d: %s\n", i, name);
    }
    for (int i = 0; i < recordings; ++i) {
      char name[128] = {}, guid[128] = {};
      if (api.hardware->GetRecordingDeviceName(i, name, guid) == 0)
        std::printf("  recording %d: %s\n", i, name);
    }

    call.Step("noise suppression",
              api.processing->SetNsStatus(true, morva::kNsVeryHighSuppression));
    call.Step("gain control", api.processing->SetAgcStatus(true, morva::kAgcAdaptiveDigital));
    // Both echo modes are set in turn. The second call is the later one, so the echo canceller is
    // the mode asked for when the metrics are switched on.
    call.Step("mobile echo control", api.processing->SetEcStatus(true, morva::kEcAecm));
    call.Step("echo cancellation", api.processing->SetEcStatus(true, morva::kEcAec));
    call.Step("echo metrics", api.processing->SetEcMetricsStatus(true));

    // A fixed number, which makes the remote SSRC printed at the end easy to check; the CNAME
    // serves in the same way.
    call.Step("SSRC", api.rtp->SetLocalSSRC(sender, 1111));
    call.Step("CNAME", api.rtp->SetRTCP_CNAME(sender, "voe_api_call"));
    call.Step("audio level extension", api.rtp->SetRTPAudioLevelIndicationStatus(sender, true, 1));
    call.Step("FEC", api.rtp->SetFECStatus(sender, true, 127));
    // Nothing is being sent yet, so there is no stop and start around the change.
    call.SetSendCodec("PCMU", 8000, "PCMU", false);

    // The first seconds over the application's transport, enciphered.
    ApiCallPairTransport forward(api.network, receiver), back(api.network, sender);
    ApiCallXorCipher cipher;
    call.Step("external transport", api.network->SetExternalTransport(sender, forward));
    call.Step("external transport", api.network->SetExternalTransport(receiver, back));
    call.Step("cipher", api.encryption->RegisterExternalEncryption(sender, cipher));
    call.Step("cipher", api.encryption->RegisterExternalEncryption(receiver, cipher));
    // The receiver is listening and playing before the sender starts, so the first packets find it
    // ready. The || stops at the first refusal; the loop below is then skipped by its own
    // condition, and the teardown still runs.
    if (!call.Step("start receive", api.base->StartReceive(receiver)) ||
        !call.Step("start playout", api.base->StartPlayout(receiver)) ||
        !call.Step("start receive", api.base->StartReceive(sender)) ||
        !call.Step("start send", api.base->StartSend(sender))) {
      status = 1;
    }
    std::printf("transport: external, enciphered\n");
    std::fflush(stdout);

    const int total = options.seconds;
    // Scales a second of the 20 second script to the real length, rounding down. For 10 seconds,
    // step 4 falls on second 2, and steps 6 and 7 both fall on second 3, where they run in the
    // order of the code. The steps end at 12 of 20, so each one comes up within any permitted
    // length.
    auto at = [&](int of20) { return of20 * total / 20; };
    const auto start = std::chrono::steady_clock::now();
    for (int second = 1; second <= total && status == 0; ++second) {
      // Waits for a point counted from the start and not for one second more, so time spent in the
      // steps does not pile up as drift.
      std::this_thread::sleep_until(start + std::chrono::seconds(second));
      if (second == at(4)) {
        // Both channels are halted before the cipher and the transport are taken away from under
        // them; sockets are opened only after that, and sending starts last.
        api.base->StopSend(sender);
        api.base->StopListen(sender);
        api.base->StopPlayout(receiver);
        api.base->StopListen(receiver);
        api.encryption->DeRegisterExternalEncryption(sender);
        api.encryption->DeRegisterExternalEncryption(receiver);
        api.network->DeRegisterExternalTransport(sender);
        api.network->DeRegisterExternalTransport(receiver);
        const uint16_t sender_port = morva::FreeLoopbackPortPair();
        const uint16_t receiver_port = morva::FreeLoopbackPortPair();
        // The destinations are crossed like the earlier transport pair: each channel sends to the
        // port on which the other one listens.
        if (!call.Step("sockets", api.base->SetLocalReceiver(sender, sender_port,
                                                             morva::kVoEDefault, "127.0.0.1")) ||
            !call.Step("sockets", api.base->SetLocalReceiver(receiver, receiver_port,
                                                             morva::kVoEDefault, "127.0.0.1")) ||
            !call.Step("sockets",
                       api.base->SetSendDestination(sender, receiver_port, "127.0.0.1")) ||
            !call.Step("sockets",
                       api.base->SetSendDestination(receiver, sender_port, "127.0.0.1"))) {
          status = 1;
          // Leaves before this second's line is printed and goes to the closing reports and the
          // teardown.
          break;
        }
        // 46 is the expedited forwarding code point, the usual one for voice.
        call.Step("TOS", api.network->SetSendTOS(sender, 46));
        call.Step("TOS", api.network->SetSendTOS(receiver, 46));
        api.base->StartReceive(receiver);
        api.base->StartPlayout(receiver);
        api.base->StartReceive(sender);
        // A refusal here is printed but does not end the call, unlike the first start.
        call.Step("start send", api.base->StartSend(sender));
        std::printf("ports: sender %u receiver %u\n", sender_port, receiver_port);
      }
      // One second after the move, so the packet goes over the sockets and not through the
      // application's transport.
      if (second == at(4) + 1) {
        // RTCP wants the data of an APP packet in multiples of four bytes; these are eight.
        const char app[8] = {'V', 'O', 'E', ' ', 'a', 'p', 'i', 's'};
        call.Step("APP packet",
                  api.rtp->SendApplicationDefinedRTCPPacket(sender, 1, 0x54455354, app, 8));
      }
      if (second == at(6)) {
        api.dtmf->SetDtmfFeedbackStatus(true, false);
        // The telephone event codes of 1, 2, 3 and #, which is 11.
        for (int event : {1, 2, 3, 11}) {
          call.Step("telephone event", api.dtmf->SendTelephoneEvent(sender, event, true, 160, 10));
        }
      }
      if (second == at(7)) {
        // Direct feedback is switched on for this single event and off again after it, while plain
        // feedback stays on.
        api.dtmf->SetDtmfFeedbackStatus(true, true);
        call.Step("telephone event", api.dtmf->SendTelephoneEvent(sender, 5, true, 160, 10));
        api.dtmf->SetDtmfFeedbackStatus(true, false);
      }
      // The call is running, so the channel is stopped around the change and started again.
      if (second == at(8)) call.SetSendCodec("G722", 16000, "G722", true);
      if (second == at(9)) {
        // The pan weighs the left and right sides of the whole speaker output, while the scaling
        // touches the receiving channel alone.
        call.Step("pan", api.volume->SetOutputVolumePan(-1, 1.0f, 0.5f));
        call.Step("scaling", api.volume->SetChannelOutputVolumeScaling(receiver, 0.5f));
      }
      if (second == at(10)) {
        // Made while playout is running, with no stop around it here, so the call itself shows how
        // the engine handles the change.
        if (call.Step("playout device", api.hardware->SetPlayoutDevice(1)))
          std::printf("playout device: 1\n");
      }
      if (second == at(12)) call.SetSendCodec("L16", 16000, "L16", true);
      // Printed after the steps of this second, so the line already reflects them.
      call.PrintSecond(second);
    }

    int erl = 0, erle = 0, rerl = 0, a_nlp = 0;
    // Asked for before the channels are stopped, and printed only if the engine has figures to
    // give.
    if (api.processing->GetEchoMetrics(erl, erle, rerl, a_nlp) == 0)
      std::printf("echo metrics: ERL=%d ERLE=%d RERL=%d A_NLP=%d\n", erl, erle, rerl, a_nlp);
    char cname[256] = {};
    // Asked of the receiving channel, so this is the name that arrived from the other side and not
    // the local setting.
    api.rtp->GetRemoteRTCP_CNAME(receiver, cname);
    std::printf("remote CNAME: %s\n", cname);
    unsigned ssrc = 0;
    api.rtp->GetRemoteSSRC(receiver, ssrc);
    std::printf("remote SSRC: %u\n", ssrc);
    // Also runs after a failed start or failed sockets. Traffic is stopped before the channels are
    // deleted, and the channels go before Terminate.
    api.base->StopSend(sender);
    api.base->StopPlayout(receiver);
    api.base->StopListen(receiver);
    api.base->StopListen(sender);
    api.base->DeleteChannel(sender);
    api.base->DeleteChannel(receiver);
    api.base->Terminate();
  }
  morva::VoiceEngine::Delete(engine);
  return status;
}
