// Plays an AVI file with the video file player: pulls the file's audio
// 10 ms at a time (video only: waits on the clock) and takes each picture
// when the player says it is due, printing when that was.
//
//   aviplay [--video-only] FILE
//
// One line per picture: "picture N due at M ms (WxH, B bytes)", M in ms of
// audio delivered, or of the clock for video only; then a summary line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "morva/media_file/fileplayer.h"
#include "morva/system/ticktime.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace {

constexpr char kUsage[] =
    "usage: aviplay [--video-only] FILE   an AVI file through the video file player, a line per"
    " picture\n"
    "  --video-only   the pictures paced by the clock in place of the audio\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool video_only = false;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--video-only") == 0) video_only = true;
    else file = argv[i];
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::unique_ptr<morva::FilePlayer> player(
      morva::FilePlayer::CreateFilePlayer(1, morva::kFileFormatAvi));
  if (player->StartPlayingVideoFile(file.c_str(), false, video_only) != 0) {
    std::fprintf(stderr, "cannot play %s\n", file.c_str());
    return 1;
  }
  const int rate = video_only ? 0 : player->Frequency();
  const int64_t start = morva::TickTime::Now();
  int64_t audio_ms = 0;
  int pictures = 0;
  int16_t samples[1920];
  morva::VideoFrame picture;
  bool audio_ended = video_only;
  for (;;) {
    const int32_t left = player->TimeUntilNextVideoFrame();
    if (left < 0) break;
    if (left > 0) {
      if (audio_ended) {
        if (!video_only) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
      } else {
        int length = 0;
        if (player->Get10msAudioFromFile(samples, length, rate) != 0 || length == 0) {
          audio_ended = true;
          continue;
        }
        audio_ms += 10;
      }
      continue;
    }
    if (player->GetVideoFromFile(picture) != 0) {
      std::fprintf(stderr, "picture %d could not be read\n", pictures + 1);
      return 1;
    }
    ++pictures;
    std::printf("picture %d due at %lld ms (%ux%u, %u bytes)\n", pictures,
                static_cast<long long>(video_only ? morva::TickTime::Now() - start
                                                  : audio_ms),
                picture.Width(), picture.Height(), picture.Length());
  }
  std::printf("pictures %d, audio %lld ms\n", pictures,
              static_cast<long long>(audio_ms));
  return 0;
}
