// The file player and recorder from the command line.
//
//   fileplay_tool play FILE --format wav|pcm16|pcm8|pcm32|compressed|preencoded
//                 --rate 8000|16000|32000 [--scale 0.5] [--codec C]
//                 --out out.wav
//   fileplay_tool record in.wav --codec L16/8000|PCMU|PCMA|G722|ilbc/20|ilbc/30
//                 --format wav|compressed|preencoded --out FILE
//
// play pulls 10 ms at a time from a file player (a pre-encoded file needs
// its --codec) and writes them through a file recorder into a 16-bit WAV
// file at --rate. record plays in.wav at its best frequency and records
// each 10 ms frame with the codec. Both print the number of 10 ms frames;
// errors of the engines go to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/system/trace.h"
#include "morva/system/tracecallback.h"

namespace {

using morva::CodecInst;
using morva::FileFormat;

// Sends the engines' trace to standard error for as long as the object lives. The trace is created
// before the filter and this object are set on it, and released in the destructor. main declares
// the object outside the blocks that own the player and the recorder, so it is still there while
// those are destroyed.
class FilePlayToolTrace : public morva::TraceCallback {
 public:
  FilePlayToolTrace() {
    morva::Trace::CreateTrace();
    morva::Trace::SetLevelFilter(morva::kTraceError | morva::kTraceWarning);
    morva::Trace::SetTraceCallback(this);
  }
  ~FilePlayToolTrace() override { morva::Trace::ReturnTrace(); }
  void OnTraceLine(morva::TraceLevel, const char* line, int length) override {
    std::string text(line, static_cast<size_t>(length));
    // A line can end in a NUL or a newline that its length counts. Both are stripped from the end
    // in any order, so "abc\n\0" becomes "abc" and the fprintf below adds exactly one newline. The
    // empty test keeps back() off an empty string.
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
      text.pop_back();
    std::fprintf(stderr, "%s\n", text.c_str());
  }
};

constexpr char kUsage[] =
    "usage: fileplay_tool play FILE --format wav|pcm16|pcm8|pcm32|compressed|preencoded\n"
    "                     --rate 8000|16000|32000 [--scale F] [--codec C] --out out.wav\n"
    "       fileplay_tool record in.wav --codec L16/8000|PCMU|PCMA|G722|ilbc/20|ilbc/30\n"
    "                     --format wav|compressed|preencoded --out FILE\n"
    "  play     10 ms frames from a file player at --rate into a 16-bit WAV file\n"
    "  record   in.wav played at its own rate and recorded with the codec\n"
    "  --scale F   play: the player's volume scale (default 1)\n"
    "  --codec C   play: the codec of a pre-encoded file (L16/RATE for L16)\n";

int Usage() {
  std::fputs(kUsage, stderr);
  // 2 marks a wrong command line; main returns 1 when the engines fail.
  return 2;
}

// The audio coding module's codec for "L16/RATE", "PCMU", "PCMA", "G722",
// "ilbc/20" or "ilbc/30".
bool FilePlayToolCodec(const std::string& text, CodecInst* codec) {
  // 8000 holds for PCMU, PCMA and iLBC; the L16 and G722 branches replace it before the lookup.
  int rate = 8000;
  std::string name = text;
  int pacMs = 0;
  // rfind from position 0 can only match at the start, so this is a prefix test. "L16/16000"
  // leaves "16000" for atoi, the name and the slash being 4 characters.
  if (text.rfind("L16/", 0) == 0) {
    name = "L16";
    rate = std::atoi(text.c_str() + 4);
  } else if (text == "G722") {
    rate = 16000;
  } else if (text == "ilbc/20" || text == "ilbc/30") {
    name = "iLBC";
    pacMs = text == "ilbc/30" ? 30 : 20;
  } else if (text != "PCMU" && text != "PCMA") {
    return false;
  }
  if (morva::AudioCodingModule::CodecByName(name.c_str(), *codec, rate, 1) != 0)
    return false;
  if (pacMs != 0) {
    // Set after CodecByName, which fills in the codec and is not told the frame length. pacsize
    // counts samples, 8 per ms at 8000 Hz: 20 ms gives 160 and 30 ms gives 240.
    codec->pacsize = 8 * pacMs;
    // The bit rate has to agree with the frame length: a 20 ms frame of 38 bytes is 304 bits, and
    // 50 of them a second make 15200.
    codec->rate = pacMs == 30 ? 13300 : 15200;
  }
  return true;
}

// The numbers in pcm16, pcm8 and pcm32 are sampling rates in kHz, not sample widths. An unknown or
// empty text returns false and leaves *format as it was.
bool FilePlayToolFormat(const std::string& text, FileFormat* format) {
  if (text == "wav") *format = morva::kFileFormatWav;
  else if (text == "compressed") *format = morva::kFileFormatCompressed;
  else if (text == "preencoded") *format = morva::kFileFormatPreEncoded;
  else if (text == "pcm16") *format = morva::kFileFormatPcm16kHz;
  else if (text == "pcm8") *format = morva::kFileFormatPcm8kHz;
  else if (text == "pcm32") *format = morva::kFileFormatPcm32kHz;
  else return false;
  return true;
}

// Plays |in| and records every 10 ms frame at |rate| into |recorder|; the
// number of frames, or -1.
int PlayInto(morva::FilePlayer& player, int rate, morva::FileRecorder& recorder) {
  int frames = 0;
  // Room to spare: 10 ms at 32000 Hz, the highest rate play accepts, is 320 samples.
  int16_t samples[1920];
  for (;;) {
    int length = 0;
    // A nonzero result is what ends the loop, and the frames counted so far are returned. A file
    // that gives no audio therefore yields 0, which main does not treat as a failure.
    if (player.Get10msAudioFromFile(samples, length, rate) != 0)
      break;
    if (length == 0)
      continue;
    morva::AudioFrame frame;
    // The last argument makes the frame mono, so length is its whole number of samples. The ||
    // hands the recorder only frames that were filled in successfully.
    if (frame.UpdateFrame(-1, 0, samples, length, rate,
                          morva::AudioFrame::kNormalSpeech,
                          morva::AudioFrame::kVadActive, 1) != 0 ||
        recorder.RecordAudioToFile(frame) != 0) {
      return -1;
    }
    ++frames;
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3)
    return Usage();
  const std::string mode = argv[1];
  const std::string file = argv[2];
  std::string format_text, codec_text, out;
  // Stays 0 without --rate. That is none of the three rates play accepts, so play then prints the
  // usage; record does not look at it.
  int rate = 0;
  float scale = 1.0f;
  // Options come as pairs of key and value, hence the step of two. If a key is repeated, its last
  // value counts.
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--format") format_text = value;
    else if (key == "--rate") rate = std::atoi(value.c_str());
    else if (key == "--scale") scale = static_cast<float>(std::atof(value.c_str()));
    else if (key == "--codec") codec_text = value;
    else if (key == "--out") out = value;
    else return Usage();
  }
  FileFormat format;
  // --format is needed in both modes, since its empty default matches no format name.
  if (out.empty() || !FilePlayToolFormat(format_text, &format))
    return Usage();
  FilePlayToolTrace trace;
  int frames = -1;
  if (mode == "play") {
    CodecInst codec;
    const bool has_codec = !codec_text.empty();
    if ((has_codec && !FilePlayToolCodec(codec_text, &codec)) ||
        (rate != 8000 && rate != 16000 && rate != 32000)) {
      return Usage();
    }
    std::unique_ptr<morva::FilePlayer> player(
        morva::FilePlayer::CreateFilePlayer(1, format));
    std::unique_ptr<morva::FileRecorder> recorder(
        morva::FileRecorder::CreateFileRecorder(2, morva::kFileFormatWav));
    // The WAV file gets the same rate at which PlayInto pulls the frames. rate has been narrowed
    // to 8000, 16000 or 32000 by now.
    CodecInst l16;
    FilePlayToolCodec("L16/" + std::to_string(rate), &l16);
    // The order of the tests matters: the null test guards the call after it, and the output is
    // started only once the input plays.
    if (player == nullptr ||
        player->StartPlayingFile(file.c_str(), false, 0, scale, 0, 0,
                                 has_codec ? &codec : nullptr) != 0 ||
        recorder->StartRecordingAudioFile(out.c_str(), l16, 0) != 0) {
      std::fprintf(stderr, "cannot start\n");
      return 1;
    }
    frames = PlayInto(*player, rate, *recorder);
    recorder->StopRecording();
  } else if (mode == "record") {
    CodecInst codec;
    // Without --codec the text is empty, which matches no codec, so record always needs one.
    if (!FilePlayToolCodec(codec_text, &codec))
      return Usage();
    std::unique_ptr<morva::FilePlayer> player(
        morva::FilePlayer::CreateFilePlayer(1, morva::kFileFormatWav));
    std::unique_ptr<morva::FileRecorder> recorder(
        morva::FileRecorder::CreateFileRecorder(2, format));
    if (player->StartPlayingFile(file.c_str(), false, 0, 1.0f, 0) != 0 ||
        recorder == nullptr ||
        recorder->StartRecordingAudioFile(out.c_str(), codec, 0) != 0) {
      std::fprintf(stderr, "cannot start\n");
      return 1;
    }
    // Asked only after StartPlayingFile has succeeded, because the rate comes from the file that
    // was opened.
    frames = PlayInto(*player, player->Frequency(), *recorder);
    // Reached even when PlayInto gave -1, so the recording is ended before the result is judged.
    recorder->StopRecording();
  } else {
    return Usage();
  }
  if (frames < 0) {
    std::fprintf(stderr, "recording failed\n");
    return 1;
  }
  std::printf("frames %d\n", frames);
  return 0;
}
