// Two voice engines with external recording and playout: no sound device
// is started, the client's own threads feed and drain the engines. Engine A
// gets raw 16 kHz speech pushed in 30 ms pieces and sends it (16 kHz L16, 20 ms
// packets) to engine B over UDP on 127.0.0.1; engine B is pulled every
// 10 ms at 32 kHz into a raw file. Both threads are paced on the monotonic
// clock. Processing hooks of all four types count their calls: the
// recording hooks (per channel and mixed) on A, the playout hooks on B;
// with --negate the hook on B's channel playout negates the samples.
//
//   voe_extmedia --fixture devices.json --speech speech16k.pcm --seconds N
//                --out out32k.pcm [--negate]
//
// The fixture's endpoints are there for Init only. Each second the tool
// prints the calls of each hook type in that second.
#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/common/demo_options.h"
#include "morva/udp_transport/udptestports.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_codec.h"
#include "morva/voice_engine/voe_external_media.h"
#include "morva/voice_engine/voice_engine.h"

namespace {

// Runs two engine wrappers against each other: engine A sends and engine B receives and plays.
// Start brings each engine up to a configured channel, then main registers one counting hook per
// processing type and lets a pusher thread feed A while a puller thread drains B into the output
// file. The threads share an atomic run flag and failure counters with main, which meanwhile
// prints hook counts once a second. Shutdown has a fixed order: clear the flag, join both threads,
// close the file, deregister the hooks, and only then stop the engines those threads were using.
struct ExtMediaOptions {
  std::string fixture, speech, out;
  int seconds = 10;
  bool negate = false;
};

constexpr char kUsage[] =
    "usage: voe_extmedia --fixture devices.json --speech speech16k.pcm [--seconds N] "
    "--out out32k.pcm [--negate]\n"
    "  --fixture F       the virtual audio fixture (for Init only)\n"
    "  --speech F.pcm    raw 16 kHz 16-bit speech pushed into engine A\n"
    "  --seconds N       length of the run, 1..3600 (default 10)\n"
    "  --out F.pcm       raw 32 kHz 16-bit output pulled from engine B\n"
    "  --negate          the hook on B's channel playout negates the samples\n";

int ExtMediaUsage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Fails unless all three paths are given and the length is in range, so "--seconds 0" ends in the
// usage text and exit code 2, while failures after parsing give 1.
bool ExtMediaParse(int argc, char** argv, ExtMediaOptions& options) {
  if (!vesk_demo::DemoOptions()
           .Text("--fixture", &options.fixture)
           .Text("--speech", &options.speech)
           .Text("--out", &options.out)
           .Number("--seconds", &options.seconds)
           .Switch("--negate", &options.negate)
           .Parse(argc, argv)) {
    return false;
  }
  return !options.fixture.empty() && !options.speech.empty() && !options.out.empty() &&
         options.seconds > 0 && options.seconds <= 3600;
}

// Counts its calls; negates the samples when asked.
class ExtMediaHook : public morva::ExternalMediaProcess {
 public:
  explicit ExtMediaHook(bool negate = false) : negate_(negate) {}
  // The length counts samples per channel, so a stereo block of 160 holds 320 values to negate.
  // The call is counted before the negate test, so a hook that leaves the audio alone still
  // counts.
  void Process(int, morva::ProcessingTypes, int16_t audio10ms[], int length, int,
               bool stereo) override {
    ++calls;
    if (!negate_) return;
    const int samples = stereo ? 2 * length : length;
    for (int i = 0; i < samples; ++i) {
      // 32768 does not fit in 16 bits, so -32768 is clamped to 32767; every other value negates
      // exactly.
      audio10ms[i] = audio10ms[i] == -32768 ? 32767 : static_cast<int16_t>(-audio10ms[i]);
    }
  }
  // Atomic because main reads it for the printout while the engines are still running and calling
  // Process.
  std::atomic<int> calls{0};

 private:
  const bool negate_;
};

// One engine with both switches on, one channel on |port| sending to
// |peer_port|.
struct ExtMediaEngine {
  morva::VoiceEngine* engine = nullptr;
  morva::VoEBase* base = nullptr;
  morva::VoECodec* codec = nullptr;
  morva::VoEExternalMedia* media = nullptr;
  int channel = -1;

  // Returns false at the first step that fails and undoes nothing; Stop cleans up whatever was
  // reached. The external switches are set before Init and before the channel exists.
  bool Start(const char* name, int port, int peer_port) {
    engine = morva::VoiceEngine::Create();
    base = morva::VoEBase::GetInterface(engine);
    codec = morva::VoECodec::GetInterface(engine);
    media = morva::VoEExternalMedia::GetInterface(engine);
    if (base == nullptr || codec == nullptr || media == nullptr) return Fail(name, "interfaces");
    if (media->SetExternalRecordingStatus(true) != 0 || media->SetExternalPlayoutStatus(true) != 0)
      return Fail(name, "external switches");
    if (base->Init() != 0) return Fail(name, "Init");
    channel = base->CreateChannel();
    if (channel < 0) return Fail(name, "CreateChannel");
    if (base->SetLocalReceiver(channel, port, morva::kVoEDefault, "127.0.0.1") != 0 ||
        base->SetSendDestination(channel, peer_port, "127.0.0.1") != 0)
      return Fail(name, "sockets");
    morva::CodecInst l16;
    bool found = false;
    // GetCodec overwrites l16 on each pass, so the loop must end on the match for l16 to still
    // hold that entry afterwards.
    for (int i = 0; !found && i < codec->NumOfCodecs(); ++i) {
      found = codec->GetCodec(i, l16) == 0 && strcasecmp(l16.plname, "L16") == 0 &&
              l16.plfreq == 16000 && l16.channels == 1;
    }
    if (!found) return Fail(name, "no 16 kHz L16");
    // 320 samples at 16000 Hz make a 20 ms packet.
    l16.pacsize = 320;
    if (codec->SetSendCodec(channel, l16) != 0) return Fail(name, "SetSendCodec");
    return true;
  }

  // Always returns false so that Start can report and leave in one statement. The error code is -1
  // when there is no base interface to ask.
  bool Fail(const char* name, const char* what) {
    std::fprintf(stderr, "engine %s: %s failed (%d)\n", name, what,
                 base != nullptr ? base->LastError() : -1);
    return false;
  }

  // Works after a partial or skipped Start, since each step checks its pointer or channel. The
  // interfaces are released before the engine is deleted, and base goes last among them because it
  // is needed for the channel and Terminate. The pointers are not cleared, so call it once.
  void Stop() {
    if (base != nullptr) {
      if (channel >= 0) {
        base->StopSend(channel);
        base->StopPlayout(channel);
        base->StopListen(channel);
        base->DeleteChannel(channel);
      }
      base->Terminate();
    }
    if (media != nullptr) media->Release();
    if (codec != nullptr) codec->Release();
    if (base != nullptr) base->Release();
    if (engine != nullptr) morva::VoiceEngine::Delete(engine);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  ExtMediaOptions options;
  if (!ExtMediaParse(argc, argv, options)) return ExtMediaUsage();
  std::ifstream in(options.speech, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Halving the byte count drops an odd trailing byte.
  std::vector<int16_t> speech(bytes.size() / 2);
  for (size_t i = 0; i < speech.size(); ++i) {
    // Low byte first: 0x34 0xFF becomes 0xFF34, which is -204. Without the unsigned casts a low
    // byte of 0x80 or more would sign-extend and overwrite the high byte.
    speech[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  // 480 samples are one 30 ms piece at 16 kHz. This also catches a file that could not be opened,
  // which reads as empty, and guarantees the pusher a full piece at offset 0.
  if (speech.size() < 480) {
    std::fprintf(stderr, "%s: no speech to push\n", options.speech.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(options.out.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "%s cannot be written\n", options.out.c_str());
    return 1;
  }
  // Must be set before Start, which calls Init.
  setenv("VESK_AUDIO_FIXTURE", options.fixture.c_str(), 1);

  ExtMediaEngine a, b;
  const int port_a = morva::FreeLoopbackPortPair();
  const int port_b = morva::FreeLoopbackPortPair();
  if (port_a == 0 || port_b == 0 || port_a == port_b) {
    std::fprintf(stderr, "no free ports on 127.0.0.1\n");
    return 1;
  }
  // The ports are swapped so that each engine sends to the other's receiver. If A fails, B is
  // never started and its Stop finds only null pointers.
  bool ok = a.Start("A", port_a, port_b) && b.Start("B", port_b, port_a);
  ExtMediaHook record_channel, record_mixed, play_mixed;
  ExtMediaHook play_channel(options.negate);
  if (ok) {
    ok = a.base->StartSend(a.channel) == 0 && b.base->StartReceive(b.channel) == 0 &&
         b.base->StartPlayout(b.channel) == 0 &&
         a.media->RegisterExternalMediaProcessing(a.channel, morva::kRecordingPerChannel,
                                                  record_channel) == 0 &&
         a.media->RegisterExternalMediaProcessing(-1, morva::kRecordingAllChannelsMixed,
                                                  record_mixed) == 0 &&
         b.media->RegisterExternalMediaProcessing(b.channel, morva::kPlaybackPerChannel,
                                                  play_channel) == 0 &&
         b.media->RegisterExternalMediaProcessing(-1, morva::kPlaybackAllChannelsMixed,
                                                  play_mixed) == 0;
    if (!ok)
      std::fprintf(stderr, "start failed (%d, %d)\n", a.base->LastError(), b.base->LastError());
  }
  // Starts false after a failed setup, so both thread loops exit before touching an engine, and
  // the joins below still apply.
  std::atomic<bool> running{ok};
  std::atomic<int> push_failures{0}, pull_failures{0};
  const auto start = std::chrono::steady_clock::now();
  std::thread pusher([&] {
    size_t offset = 0;
    for (int piece = 0; running; ++piece) {
      // Deadlines are counted from the common start, so a late wake-up does not add drift; an
      // overdue piece goes out at once.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(30 * piece));
      // Loops the speech in whole pieces: with 1000 samples the offsets are 0, 480, 0, and the
      // last 40 samples are never pushed.
      if (offset + 480 > speech.size()) offset = 0;
      if (a.media->ExternalRecordingInsertData(speech.data() + offset, 480, 16000, 0) != 0)
        ++push_failures;
      offset += 480;
    }
  });
  std::thread puller([&] {
    int16_t block[320];
    for (int tick = 0; running; ++tick) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * tick));
      int length = 0;
      // A failed or short pull writes nothing, so each one makes the output file 10 ms shorter.
      if (b.media->ExternalPlayoutGetData(block, 32000, 0, length) != 0 || length != 320) {
        ++pull_failures;
        continue;
      }
      std::fwrite(block, sizeof(int16_t), 320, out);
    }
  });
  int last[4] = {0, 0, 0, 0};
  for (int second = 1; ok && second <= options.seconds; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    // The counters run on from the start; subtracting the previous snapshot gives the calls of one
    // second, so 250 after 150 prints 100.
    const int now[4] = {play_channel.calls, play_mixed.calls, record_channel.calls,
                        record_mixed.calls};
    std::printf("t=%d hooks 0=%d 1=%d 2=%d 3=%d\n", second, now[0] - last[0], now[1] - last[1],
                now[2] - last[2], now[3] - last[3]);
    std::fflush(stdout);
    for (int i = 0; i < 4; ++i) last[i] = now[i];
  }
  // Each thread sees this at its next loop test, after finishing any sleep in progress. The file
  // may be closed only after the puller has joined.
  running = false;
  pusher.join();
  puller.join();
  std::fclose(out);
  if (ok) {
    // Done before Stop, which deletes the channels and releases the media interfaces used here.
    a.media->DeRegisterExternalMediaProcessing(a.channel, morva::kRecordingPerChannel);
    a.media->DeRegisterExternalMediaProcessing(-1, morva::kRecordingAllChannelsMixed);
    b.media->DeRegisterExternalMediaProcessing(b.channel, morva::kPlaybackPerChannel);
    b.media->DeRegisterExternalMediaProcessing(-1, morva::kPlaybackAllChannelsMixed);
  }
  a.Stop();
  b.Stop();
  std::printf("failures: push %d pull %d\n", push_failures.load(), pull_failures.load());
  return ok ? 0 : 1;
}
