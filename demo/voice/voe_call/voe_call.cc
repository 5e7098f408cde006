// A voice call of one engine from the virtual microphone to the virtual
// speaker, through the base interface: Init with the engine's own device
// module on the endpoints of the fixture (set as $VESK_AUDIO_FIXTURE),
// channel 0 sends what the microphone captures to channel 1, which plays it
// on the speaker, over the engine's sockets on 127.0.0.1 or over an
// application transport.
//
//   voe_call --fixture call.json --codec PCMU|L16 --seconds 10
//            [--transport external] [--dtmf 1#9 [--inband]] --out out.wav
//
// The fixture holds one capture and one render endpoint; the render
// endpoint writes a WAV file, which --out names. Each second the tool prints
// both channels' statistics (round-trip time, jitter, fraction lost,
// packets and bytes), the receiver's delay estimate and the speech levels.
// After one second channel 0 sends an RTCP APP packet ("TEST", 8 bytes).
// With --dtmf the digits are sent at two seconds, each a 200 ms event at
// 10 dB, out of band as telephone events (or in band as tones with
// --inband), both also played on the speaker; the receiver's own playout of
// received events is switched off so that the speaker's tones are the local
// ones. At the end it prints the delay estimate, the devices' delays and
// where on the devices' time line the speaker and the microphone started,
// so that the mouth-to-ear delay can be read from the two WAV files, and the
// frames the devices lost to late device threads (each loss shifts the
// delay from there on).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "demo/common/demo_options.h"
#include "demo/common/voe_fixture.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/testing/voice_call.h"

namespace {

struct CallOptions {
  std::string fixture, out, dtmf;
  std::string codec = "PCMU";
  bool external = false;
  bool inband = false;
  int seconds = 10;
};

constexpr char kUsage[] =
    "usage: voe_call --fixture call.json [--codec PCMU|L16] [--seconds N] "
    "[--transport external] [--dtmf DIGITS [--inband]] --out out.wav\n"
    "  --fixture F            the virtual audio fixture: one capture and one render endpoint\n"
    "  --out out.wav          the WAV file the fixture's render endpoint writes\n"
    "  --codec PCMU|L16       the send codec (default PCMU)\n"
    "  --seconds N            length of the call, 1..3600 (default 10)\n"
    "  --transport external   an application transport in place of the engine's sockets\n"
    "  --dtmf DIGITS          sent at two seconds as telephone events, 200 ms each\n"
    "  --inband               the DTMF as in-band tones\n";

int CallUsage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool CallParse(int argc, char** argv, CallOptions& options) {
  std::string transport;
  if (!vesk_demo::DemoOptions()
           .Text("--fixture", &options.fixture)
           .Text("--out", &options.out)
           .Text("--codec", &options.codec)
           .Number("--seconds", &options.seconds)
           .Text("--transport", &transport)
           .Text("--dtmf", &options.dtmf)
           .Switch("--inband", &options.inband)
           .Parse(argc, argv)) {
    return false;
  }
  if (!transport.empty() && transport != "external") return false;
  options.external = transport == "external";
  return !options.fixture.empty() && !options.out.empty() && options.seconds > 0 &&
         options.seconds <= 3600 && (options.codec == "PCMU" || options.codec == "L16") &&
         (!options.inband || !options.dtmf.empty());
}

// The fixture's two endpoints; false with a message unless it has one of
// each and the speaker writes |out|.
bool CallEndpoints(const CallOptions& options, platform::CoreAudioEndpoint* speaker,
                   platform::CoreAudioEndpoint* microphone) {
  if (!vesk_demo::FixtureEndpoints(options.fixture, speaker, microphone)) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (speaker->stream.sink.kind != platform::AudioSinkConfig::Kind::kWav ||
      fs::weakly_canonical(speaker->stream.sink.wavPath, ec) !=
          fs::weakly_canonical(options.out, ec)) {
    std::fprintf(stderr, "%s: the speaker does not write %s\n", options.fixture.c_str(),
                 options.out.c_str());
    return false;
  }
  return true;
}

void CallPrintReport(const char* name, const morva::voe_test::VoiceCall::ChannelReport& r) {
  std::printf(" %s rtt=%d ms jitter=%u ms lost=%u/256 sent=%d/%d received=%d/%d", name,
              r.rtcp.rttMs, r.jitter_ms, r.rtcp.fractionLost, r.rtcp.packetsSent,
              r.rtcp.bytesSent, r.rtcp.packetsReceived, r.rtcp.bytesReceived);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  CallOptions options;
  if (!CallParse(argc, argv, options)) return CallUsage();
  std::vector<unsigned char> events;
  if (!morva::voe_test::DtmfEvents(options.dtmf, &events)) {
    std::fprintf(stderr, "bad DTMF digits: %s\n", options.dtmf.c_str());
    return 2;
  }
  platform::CoreAudioEndpoint speaker, microphone;
  if (!CallEndpoints(options, &speaker, &microphone)) return 1;
  // The engine's own device module finds its endpoints here.
  setenv("VESK_AUDIO_FIXTURE", options.fixture.c_str(), 1);

  morva::voe_test::VoiceCallOptions call_options;
  call_options.codec = options.codec;
  call_options.external_transport = options.external;
  morva::voe_test::VoiceCall call(call_options);
  std::string error;
  if (!call.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  morva::voe::Channel* sender = call.channel(morva::voe_test::VoiceCall::kSender);
  morva::voe::Channel* receiver = call.channel(morva::voe_test::VoiceCall::kReceiver);
  if (!options.external) {
    std::printf("ports: sender %u receiver %u\n", call.port(morva::voe_test::VoiceCall::kSender),
                call.port(morva::voe_test::VoiceCall::kReceiver));
  }
  if (!events.empty()) receiver->SetDtmfPlayoutStatus(false);
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  for (int second = 1; second <= options.seconds; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    if (second == 1) {
      const char app[8] = {'V', 'O', 'E', ' ', 'c', 'a', 'l', 'l'};
      if (sender->SendApplicationDefinedRTCPPacket(1, 0x54455354, app, sizeof(app)) != 0) {
        std::printf("APP packet refused (%d)\n", call.base()->LastError());
      }
    }
    if (second == 2) {
      for (unsigned char event : events) {
        const int result = options.inband
                               ? sender->SendTelephoneEventInband(event, 200, 10, true)
                               : sender->SendTelephoneEventOutband(event, 200, 10, true);
        if (result != 0) std::printf("event %u refused (%d)\n", event, call.base()->LastError());
      }
    }
    std::printf("t=%d", second);
    CallPrintReport("ch0", call.Report(morva::voe_test::VoiceCall::kSender));
    CallPrintReport("ch1", call.Report(morva::voe_test::VoiceCall::kReceiver));
    std::printf(" delay=%d ms levels mic=%d spk=%d\n", call.DelayEstimateMs(),
                call.MicrophoneLevel(), call.SpeakerLevel());
    std::fflush(stdout);
  }

  const int delay = call.DelayEstimateMs();
  const uint16_t playout = call.PlayoutDelayMs();
  const uint16_t recording = call.RecordingDelayMs();
  char cname[256] = {};
  receiver->GetRemoteRTCP_CNAME(cname);
  const std::vector<int> errors = call.ErrorCodes();
  call.Stop();
  std::printf("delay estimate: %d ms\n", delay);
  std::printf("playout delay: %u ms\n", playout);
  std::printf("recording delay: %u ms\n", recording);
  std::printf("remote CNAME: %s\n", cname);
  vesk_demo::PrintDeviceTimeLine(speaker, microphone);
  std::printf("observer:");
  for (int code : errors) std::printf(" %d", code);
  std::printf("\n");
  return 0;
}
