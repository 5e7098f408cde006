// Records an AVI file with the AVI recorder, the way the engines do: one
// thread hands in a moving test pattern at the frame rate, another 10 ms
// audio frames (a tone), and the recorder's own thread writes them.
//
//   avirec_tool --codec I420|VP8 --fps 15 --seconds 3 [--size 176x144]
//               [--video-only] [--audio L16/16000|PCMU|PCMA] out.avi
//
// Prints the pictures handed in and written, and how many written pictures
// repeat an earlier one and how many handed-in pictures never reached the
// file (net counts).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/media_file/avirecorder.h"
#include "morva/system/ticktime.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

namespace {

// Two producer threads feed one recorder, and both take their deadlines from the same start time,
// so pictures and sound stay aligned however long a single call takes. The threads share nothing
// with main but the recorder and two atomics, a picture count and a failure flag. Main joins both,
// gives the recorder a moment to write what is still due, reads the written count, then stops the
// recording and compares the counts.
constexpr char kUsage[] =
    "usage: avirec_tool --codec I420|VP8 --fps N --seconds N [--size WxH] [--video-only]\n"
    "                   [--audio L16/16000|PCMU|PCMA] out.avi\n"
    "  --codec I420|VP8   the video stream's codec\n"
    "  --fps N            pictures a second, 1..60 (default 15)\n"
    "  --seconds N        length of the recording, 1..600 (default 3)\n"
    "  --size WxH         16x16 up to 1920x1088 (default 176x144)\n"
    "  --video-only       no audio stream\n"
    "  --audio C          the audio stream's codec, L16/RATE, PCMU or PCMA (default L16/16000)\n";

int AviRecUsage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Draws picture n as packed I420, with chroma sizes rounded up for odd dimensions: 176x144 needs
// 25344 + 2 * 88 * 72 = 38016 bytes. The buffer pointer is fetched after the allocation, which may
// replace the buffer.
void AviRecPattern(morva::VideoFrame* frame, uint32_t w, uint32_t h, uint32_t n) {
  const uint32_t length = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
  frame->VerifyAndAllocate(length);
  uint8_t* p = frame->Buffer();
  // Diagonal bands 8 pixels wide that move 4 pixels a picture, so the luma repeats every 4
  // pictures.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      *p++ = static_cast<uint8_t>(((x + y + 4 * n) / 8 % 2) ? 200 : 40);
  // The luma loop has left the pointer at the start of the chroma, and one fill covers both
  // planes. The value runs from 64 to 191; picture 130 gets 66.
  std::memset(p, static_cast<int>(64 + n % 128), length - w * h);
  frame->SetLength(length);
  frame->SetWidth(w);
  frame->SetHeight(h);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string codec_name, audio = "L16/16000", out;
  int fps = 15, seconds = 3;
  unsigned width = 176, height = 144;
  bool video_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--video-only") {
      video_only = true;
    } else if (i + 1 < argc && key == "--codec") {
      codec_name = argv[++i];
    } else if (i + 1 < argc && key == "--fps") {
      fps = std::atoi(argv[++i]);
    } else if (i + 1 < argc && key == "--seconds") {
      seconds = std::atoi(argv[++i]);
    } else if (i + 1 < argc && key == "--size") {
      if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2)
        return AviRecUsage();
    } else if (i + 1 < argc && key == "--audio") {
      audio = argv[++i];
    } else if (key[0] != '-' && out.empty()) {
      out = key;
    } else {
      return AviRecUsage();
    }
  }
  // The codec has no default, so leaving it out ends here too, as do numbers that atoi turned into
  // 0.
  if (out.empty() || (codec_name != "I420" && codec_name != "VP8") || fps < 1 ||
      fps > 60 || seconds < 1 || seconds > 600 || width < 16 || height < 16 ||
      width > 1920 || height > 1088) {
    return AviRecUsage();
  }
  morva::VideoCodec video;
  morva::VideoCodingModule::Codec(codec_name == "VP8" ? 0 : 1, &video);
  video.width = static_cast<uint16_t>(width);
  video.height = static_cast<uint16_t>(height);
  video.maxFramerate = static_cast<uint8_t>(fps);
  morva::CodecInst audio_codec;
  // Holds for PCMU and PCMA. An L16 argument carries its own rate, so "L16/16000" is split into
  // the name L16 and 16000.
  int audio_rate = 8000;
  std::string audio_name = audio;
  if (audio.rfind("L16/", 0) == 0) {
    audio_name = "L16";
    audio_rate = std::atoi(audio.c_str() + 4);
  }
  // Looked up even with --video-only, because the recorder's start call takes an audio codec
  // either way.
  if (morva::AudioCodingModule::CodecByName(audio_name.c_str(), audio_codec,
                                            audio_rate, 1) != 0) {
    return AviRecUsage();
  }

  morva::AviRecorder recorder(1, morva::kFileFormatAvi);
  if (recorder.StartRecordingVideoFile(out.c_str(), audio_codec, video, 2,
                                       video_only) != 0) {
    std::fprintf(stderr, "cannot start recording %s\n", out.c_str());
    return 1;
  }
  std::atomic<int> handed_in{0};
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread video_thread([&] {
    morva::VideoFrame frame;
    for (int n = 0; n < fps * seconds; ++n) {
      // Each deadline is computed from the start, not from the previous picture, so delays do not
      // add up. At 15 pictures a second picture 1 is due after 66666 microseconds.
      std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                1000000LL * n / fps));
      AviRecPattern(&frame, width, height, static_cast<uint32_t>(n));
      frame.SetRenderTime(morva::TickTime::Now());
      if (recorder.RecordVideoToFile(frame) != 0) failed = true;
      // Refused pictures are counted as handed in as well.
      ++handed_in;
    }
  });
  std::thread audio_thread([&] {
    if (video_only) return;
    // Samples in 10 ms: 160 at 16000 Hz.
    const int per10 = audio_rate / 100;
    std::vector<int16_t> samples(per10);
    for (int i = 0; i < 100 * seconds; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * i));
      // The phase comes from the sample's index in the whole recording, so the 440 Hz tone runs on
      // without a jump between frames.
      for (int k = 0; k < per10; ++k)
        samples[k] = static_cast<int16_t>(
            6000 * std::sin(2 * M_PI * 440.0 * (i * per10 + k) / audio_rate));
      morva::AudioFrame frame;
      frame.UpdateFrame(-1, 0, samples.data(), per10, audio_rate,
                        morva::AudioFrame::kNormalSpeech,
                        morva::AudioFrame::kVadActive, 1);
      if (recorder.RecordAudioToFile(frame) != 0) failed = true;
    }
  });
  // Both threads use the recorder and locals of main, so they must have ended before it is stopped
  // and the counts are read.
  video_thread.join();
  audio_thread.join();
  // The last frames are written once their time has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int64_t written = recorder.WrittenVideoFrames();
  recorder.StopRecording();
  const int64_t in = handed_in;
  // Just the difference is known: 45 in and 47 written print 2 repeated and 0 dropped, while one
  // repeat and one drop cancel out and print 0 for both.
  std::printf("handed in %lld, written %lld, repeated %lld, dropped %lld\n",
              static_cast<long long>(in), static_cast<long long>(written),
              static_cast<long long>(written > in ? written - in : 0),
              static_cast<long long>(in > written ? in - written : 0));
  // Tested after the summary, so the counts are printed even when the result is 1.
  if (failed) {
    std::fprintf(stderr, "a frame was refused\n");
    return 1;
  }
  return 0;
}
