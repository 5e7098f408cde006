// A voice call of one engine with files, all through the file interface:
// the call of voe_call (channel 0 sends the virtual microphone to channel 1,
// which plays on the virtual speaker; the fixture is set as
// $VESK_AUDIO_FIXTURE), with
//  - a music file played as the microphone of every sending channel (-1):
//    in place of the microphone for the first third of the run, mixed with
//    it for the second, stopped for the last;
//  - a local file played into channel 1's playout at scale 0.5, heard with
//    what the channel receives;
//  - channel 1's playout and the engine's mixed playout (-1) recorded to
//    16 kHz WAV files, and the microphone, in the last third, to a 30 ms
//    iLBC compressed file, turned back into raw 16 kHz PCM at the end;
//  - the call report written at the end.
//
//   voe_files --fixture call.json --seconds 10 --music music.wav
//             --local local.wav --dir DIR [--codec PCMU|L16]
//
// DIR receives channel1.wav, mixed.wav, mic.ilbc, mic.pcm and report.txt.
// Each second the tool prints the local file's play position and the
// durations of the two played files; at the end, as voe_call does, where the
// devices started and the frames they lost.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "demo/common/demo_options.h"
#include "demo/common/voe_fixture.h"
#include "morva/media_file/mediafiledefines.h"
#include "morva/voice_engine/testing/voice_call.h"
#include "morva/voice_engine/voe_call_report.h"
#include "morva/voice_engine/voe_file.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace {

struct FilesOptions {
  std::string fixture, music, local, dir;
  std::string codec = "PCMU";
  int seconds = 10;
};

constexpr char kUsage[] =
    "usage: voe_files --fixture call.json [--seconds N] --music music.wav --local local.wav "
    "--dir DIR [--codec PCMU|L16]\n"
    "  --fixture F       the virtual audio fixture: one capture and one render endpoint\n"
    "  --seconds N       length of the call, 3..3600 (default 10)\n"
    "  --music F.wav     played as the microphone: in its place, mixed with it, then stopped\n"
    "  --local F.wav     played into channel 1's playout at scale 0.5\n"
    "  --dir DIR         receives channel1.wav, mixed.wav, mic.ilbc, mic.pcm and report.txt\n"
    "  --codec PCMU|L16  the send codec (default PCMU)\n";

int FilesUsage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool FilesParse(int argc, char** argv, FilesOptions& options) {
  if (!vesk_demo::DemoOptions()
           .Text("--fixture", &options.fixture)
           .Text("--music", &options.music)
           .Text("--local", &options.local)
           .Text("--dir", &options.dir)
           .Text("--codec", &options.codec)
           .Number("--seconds", &options.seconds)
           .Parse(argc, argv)) {
    return false;
  }
  return !options.fixture.empty() && !options.music.empty() && !options.local.empty() &&
         !options.dir.empty() && options.seconds >= 3 && options.seconds <= 3600 &&
         (options.codec == "PCMU" || options.codec == "L16");
}

morva::CodecInst FilesCodec(int pltype, const char* name, int freq, int pacsize, int rate) {
  morva::CodecInst codec;
  codec.pltype = pltype;
  std::snprintf(codec.plname, sizeof(codec.plname), "%s", name);
  codec.plfreq = freq;
  codec.pacsize = pacsize;
  codec.channels = 1;
  codec.rate = rate;
  return codec;
}

// Prints what failed with the engine's last error; false when |result| is
// not 0.
bool FilesCheck(morva::VoEBase* base, const char* what, int result) {
  if (result == 0) return true;
  std::fprintf(stderr, "%s failed (%d)\n", what, base->LastError());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  FilesOptions options;
  if (!FilesParse(argc, argv, options)) return FilesUsage();
  platform::CoreAudioEndpoint speaker, microphone;
  if (!vesk_demo::FixtureEndpoints(options.fixture, &speaker, &microphone)) return 1;
  setenv("VESK_AUDIO_FIXTURE", options.fixture.c_str(), 1);
  const std::string channel_out = options.dir + "/channel1.wav";
  const std::string mixed_out = options.dir + "/mixed.wav";
  const std::string mic_out = options.dir + "/mic.ilbc";
  const std::string mic_pcm = options.dir + "/mic.pcm";
  const std::string report_out = options.dir + "/report.txt";

  morva::voe_test::VoiceCallOptions call_options;
  call_options.codec = options.codec;
  morva::voe_test::VoiceCall call(call_options);
  std::string error;
  if (!call.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  morva::VoEBase* base = call.base();
  morva::VoEFile* file = morva::VoEFile::GetInterface(call.engine());
  const int receiver = call.channel_id(morva::voe_test::VoiceCall::kReceiver);
  morva::CodecInst l16 = FilesCodec(105, "L16", 16000, 160, 256000);
  morva::CodecInst ilbc = FilesCodec(102, "iLBC", 8000, 240, 13300);

  bool ok = FilesCheck(base, "music as microphone",
                       file->StartPlayingFileAsMicrophone(-1, options.music.c_str(), true, false,
                                                          morva::kFileFormatWav, 1.0f)) &&
            FilesCheck(base, "local file",
                       file->StartPlayingFileLocally(receiver, options.local.c_str(), true,
                                                     morva::kFileFormatWav, 0.5f, 0, 0)) &&
            FilesCheck(base, "channel playout recording",
                       file->StartRecordingPlayout(receiver, channel_out.c_str(), &l16, -1)) &&
            FilesCheck(base, "mixed playout recording",
                       file->StartRecordingPlayout(-1, mixed_out.c_str(), &l16, -1));
  std::printf("phase: music replaces the microphone\n");
  std::fflush(stdout);

  const int third = options.seconds / 3;
  const auto start = std::chrono::steady_clock::now();
  for (int second = 1; ok && second <= options.seconds; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    if (second == third) {
      ok = FilesCheck(base, "stop music", file->StopPlayingFileAsMicrophone(-1)) &&
           FilesCheck(base, "music mixed with the microphone",
                      file->StartPlayingFileAsMicrophone(-1, options.music.c_str(), true, true,
                                                         morva::kFileFormatWav, 1.0f));
      std::printf("phase: music mixed with the microphone\n");
    } else if (second == 2 * third) {
      ok = FilesCheck(base, "stop music", file->StopPlayingFileAsMicrophone(-1)) &&
           FilesCheck(base, "microphone recording",
                      file->StartRecordingMicrophone(mic_out.c_str(), &ilbc, -1));
      std::printf("phase: the microphone alone, recorded\n");
    }
    int position = -1, music_ms = -1, local_ms = -1;
    file->GetPlaybackPosition(receiver, position);
    file->GetFileDuration(options.music.c_str(), music_ms, morva::kFileFormatWav);
    file->GetFileDuration(options.local.c_str(), local_ms, morva::kFileFormatWav);
    std::printf("t=%d position=%d ms music=%d ms local=%d ms playing local=%d microphone=%d\n",
                second, position, music_ms, local_ms, file->IsPlayingFileLocally(receiver),
                file->IsPlayingFileAsMicrophone(-1));
    std::fflush(stdout);
  }
  if (ok) {
    ok = FilesCheck(base, "stop microphone recording", file->StopRecordingMicrophone()) &&
         FilesCheck(base, "stop channel recording", file->StopRecordingPlayout(receiver)) &&
         FilesCheck(base, "stop mixed recording", file->StopRecordingPlayout(-1)) &&
         FilesCheck(base, "stop local file", file->StopPlayingFileLocally(receiver));
  }
  // The call report is the engine's own part; no interface hands it out.
  morva::VoECallReport& report = *static_cast<morva::VoiceEngineImpl*>(call.engine());
  if (ok) ok = FilesCheck(base, "call report", report.WriteReportToFile(report_out.c_str()));
  call.Stop();
  vesk_demo::PrintDeviceTimeLine(speaker, microphone);
  if (ok) {
    ok = FilesCheck(base, "compressed to PCM",
                    file->ConvertCompressedToPCM(mic_out.c_str(), mic_pcm.c_str()));
  }
  file->Release();
  std::printf("files: %s %s %s %s %s\n", channel_out.c_str(), mixed_out.c_str(), mic_out.c_str(),
              mic_pcm.c_str(), report_out.c_str());
  return ok ? 0 : 1;
}
