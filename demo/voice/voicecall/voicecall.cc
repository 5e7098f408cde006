// A call between two voice media channels of one voice engine adapter over
// the virtual sound devices of a fixture (set as $VESK_AUDIO_FIXTURE): the
// microphone plays a recording, channel A sends it (SSRC 1111) through an
// in-process network interface pair to channel B, which plays it on the
// speaker. The pair is carried on this program's main thread, as the media
// layer's worker thread would.
//
//   voicecall --fixture call.json --codec PCMU|G722 --seconds N
//             [--rtp-dump a_to_b.txt] [--processor zero]
//
// Before A sends, B plays a looping ringback tone, which stops at A's first
// packet. One second in a sound clip (a 1 kHz tone of 200 ms, looping)
// starts on the sound-clip engine's device and two seconds later it is
// stopped with an empty PlaySound. Two seconds in A presses DTMF 5. Each
// second the tool prints A's sender and B's receiver statistics. With
// --rtp-dump the RTP packets from A to B are written as a text2pcap hex dump
// with their times; with --processor zero a voice processor on A's send
// SSRC zeroes every captured block and the tool prints how many it saw.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "demo/common/calllink.h"
#include "demo/common/text2pcap_dump.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/morvavoiceengine.h"
#include "vesk/session/phone/morvavoicemediachannel.h"
#include "vesk/session/phone/voiceprocessor.h"

namespace {

struct VoiceCallOptions {
  std::string fixture, codec = "PCMU", rtp_dump, processor;
  int seconds = 6;
};

constexpr char kUsage[] =
    "usage: voicecall --fixture call.json [--codec PCMU|G722] [--seconds N] "
    "[--rtp-dump a_to_b.txt] [--processor zero]\n"
    "  --fixture F        the virtual audio fixture of the call's microphone and speaker\n"
    "  --codec PCMU|G722  the send codec (default PCMU)\n"
    "  --seconds N        length of the call, 1..600 (default 6)\n"
    "  --rtp-dump F       the packets from A to B as a text2pcap hex dump with their times\n"
    "  --processor zero   a voice processor on A's send SSRC zeroes every captured block\n";

bool VoiceCallParse(int argc, char** argv, VoiceCallOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--fixture") {
      options.fixture = value;
    } else if (arg == "--codec") {
      options.codec = value;
    } else if (arg == "--seconds") {
      options.seconds = std::atoi(value.c_str());
    } else if (arg == "--rtp-dump") {
      options.rtp_dump = value;
    } else if (arg == "--processor") {
      options.processor = value;
    } else {
      return false;
    }
  }
  return !options.fixture.empty() && options.seconds > 0 && options.seconds <= 600 &&
         (options.codec == "PCMU" || options.codec == "G722") &&
         (options.processor.empty() || options.processor == "zero");
}

// Counts the captured blocks and zeroes them.
class VoiceCallZeroing : public phone::VoiceProcessor {
 public:
  void OnFrame(uint32_t, phone::MediaProcessorDirection, phone::AudioFrame* frame) override {
    const int count = frame->samples_per_channel * (frame->stereo ? 2 : 1);
    std::memset(frame->samples, 0, sizeof(int16_t) * static_cast<size_t>(count));
    std::lock_guard<std::mutex> lock(mutex_);
    ++blocks_;
    if (frame->sampling_frequency > 0) {
      audio_us_ += 1000000LL * frame->samples_per_channel / frame->sampling_frequency;
    }
  }
  void Report() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::printf("processor blocks=%d audio_ms=%lld\n", blocks_, audio_us_ / 1000);
  }

 private:
  std::mutex mutex_;
  int blocks_ = 0;
  long long audio_us_ = 0;
};

// |ms| of a tone at 16 kHz, 16-bit little-endian mono.
std::vector<char> VoiceCallTone(double hz, int ms, double amplitude) {
  const int samples = 16 * ms;
  std::vector<char> out(2 * static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const auto v = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / 16000.0));
    out[2 * i] = static_cast<char>(v & 0xFF);
    out[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  return out;
}

void VoiceCallPrintStats(int second, phone::MorvaVoiceMediaChannel* a,
                         phone::MorvaVoiceMediaChannel* b) {
  phone::VoiceMediaInfo sent, received;
  a->GetStats(&sent);
  b->GetStats(&received);
  std::printf("t=%d", second);
  if (!sent.senders.empty()) {
    const phone::VoiceSenderInfo& s = sent.senders[0];
    std::printf(" A ssrc=%u codec=%s sent=%d/%d rtt=%d lost=%.3f level=%d", s.ssrc,
                s.codec_name.c_str(), s.packets_sent, s.bytes_sent, s.rtt_ms, s.fraction_lost,
                s.audio_level);
  }
  for (const phone::VoiceReceiverInfo& r : received.receivers) {
    std::printf(" B ssrc=%u received=%d/%d lost=%d jitter=%d jb=%d/%d delay=%d level=%d", r.ssrc,
                r.packets_rcvd, r.bytes_rcvd, r.packets_lost, r.jitter_ms, r.jitter_buffer_ms,
                r.jitter_buffer_preferred_ms, r.delay_estimate_ms, r.audio_level);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  VoiceCallOptions options;
  if (!VoiceCallParse(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  setenv("VESK_AUDIO_FIXTURE", options.fixture.c_str(), 1);
  vesk_base::LogMessage::LogToDebug(vesk_base::LS_INFO);

  FILE* dump = nullptr;
  if (!options.rtp_dump.empty()) {
    dump = std::fopen(options.rtp_dump.c_str(), "w");
    if (!dump) {
      std::fprintf(stderr, "cannot write %s\n", options.rtp_dump.c_str());
      return 1;
    }
  }
  int result = 0;
  {
    phone::MorvaVoiceEngine engine;
    engine.SetLogging(vesk_base::LS_INFO, "");
    if (!engine.Init()) {
      std::fprintf(stderr, "the voice engine did not start\n");
      return 1;
    }
    // Both channels share one microphone and speaker: no echo cancellation.
    engine.SetAudioOptions(2);

    const auto start = std::chrono::steady_clock::now();
    CallLink a_to_b(0.0, dump, nullptr, start), b_to_a(0.0, nullptr, nullptr, start);
    std::unique_ptr<phone::MorvaVoiceMediaChannel> a(
        static_cast<phone::MorvaVoiceMediaChannel*>(engine.CreateChannel()));
    std::unique_ptr<phone::MorvaVoiceMediaChannel> b(
        static_cast<phone::MorvaVoiceMediaChannel*>(engine.CreateChannel()));
    std::unique_ptr<phone::SoundclipMedia> clip(engine.CreateSoundclip());
    if (!a || !b || !clip) {
      std::fprintf(stderr, "no channels or sound clip\n");
      return 1;
    }
    a->SetInterface(&a_to_b);
    b->SetInterface(&b_to_a);
    a_to_b.set_peer(b.get());
    b_to_a.set_peer(a.get());

    std::vector<phone::AudioCodec> codecs = {
        phone::AudioCodec(0, "PCMU", 8000, 0, 1, 0), phone::AudioCodec(13, "CN", 8000, 0, 1, 0),
        phone::AudioCodec(126, "telephone-event", 8000, 0, 1, 0)};
    if (options.codec == "G722") {
      codecs.insert(codecs.begin(), phone::AudioCodec(9, "G722", 16000, 0, 1, 0));
    }
    phone::StreamParams stream = phone::StreamParams::CreateLegacy(1111);
    stream.cname = "voicecall";
    bool ok = a->AddSendStream(stream) && a->SetSendCodecs(codecs);
    ok = ok && b->AddRecvStream(phone::StreamParams::CreateLegacy(1111)) &&
         b->SetRecvCodecs(codecs) && b->SetPlayout(true);
    const std::vector<char> ringback = VoiceCallTone(425, 1000, 6000);
    ok = ok && b->SetRingbackTone(ringback.data(), static_cast<int>(ringback.size())) &&
         b->PlayRingbackTone(0, true, true);
    VoiceCallZeroing zeroing;
    if (ok && !options.processor.empty()) {
      ok = engine.RegisterProcessor(1111, &zeroing, phone::MPD_TX);
    }
    if (!ok) {
      std::fprintf(stderr, "the call could not be set up\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!a->SetSend(phone::SEND_MICROPHONE)) {
      std::fprintf(stderr, "A does not send\n");
      return 1;
    }
    const std::vector<char> beep = VoiceCallTone(1000, 200, 8000);
    int second = 0;
    bool clip_started = false, clip_stopped = false, dtmf_sent = false;
    const auto end = start + std::chrono::seconds(options.seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      a_to_b.Deliver();
      b_to_a.Deliver();
      const double t =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!clip_started && t >= 1.0) {
        clip_started = true;
        const bool played = clip->PlaySound(beep.data(), static_cast<int>(beep.size()),
                                            phone::SoundclipMedia::SF_LOOP);
        std::printf("clip loop %s at %.3f s\n", played ? "started" : "refused", t);
      }
      if (!clip_stopped && t >= 3.0) {
        clip_stopped = true;
        const bool stopped = clip->PlaySound(nullptr, 0, 0);
        std::printf("clip %s at %.3f s\n", stopped ? "stopped" : "not stopped", t);
      }
      if (!dtmf_sent && t >= 2.0) {
        dtmf_sent = true;
        if (!a->PressDTMF(5, false)) {
          std::printf("DTMF refused\n");
          result = 1;
        }
      }
      if (t >= second + 1) {
        ++second;
        VoiceCallPrintStats(second, a.get(), b.get());
      }
    }
    if (!options.processor.empty()) {
      engine.UnregisterProcessor(1111, &zeroing, phone::MPD_TX);
      zeroing.Report();
    }
    a->SetSend(phone::SEND_NOTHING);
    b->SetPlayout(false);
    clip.reset();
    a.reset();
    b.reset();
    engine.Terminate();
  }
  if (dump) std::fclose(dump);
  std::fflush(stdout);
  return result;
}
