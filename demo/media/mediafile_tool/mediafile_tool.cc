// The media file module from the command line: records raw bytes into WAV,
// raw PCM, compressed and pre-encoded files, plays them back (and the audio
// of AVI files), tells file durations, and writes and reads AVI files.
//
//   mediafile_tool record --format wav|pcm|compressed|preencoded
//                  --codec L16/16000|PCMU|PCMA|ilbc/20|ilbc/30|G722
//                  [--channels 2] [--notify MS] --in x.raw --out FILE
//   mediafile_tool play --format wav|pcm|compressed|preencoded|avi
//                  [--codec ...] FILE [--start MS] [--stop MS] [--loop]
//                  [--notify MS] [--stereo] [--max-blocks N] --out b.raw
//   mediafile_tool duration --format wav|pcm|compressed|preencoded
//                  [--codec L16/8000] FILE
//   mediafile_tool avi-write --video I420|VP8 --size WxH --fps N --frames N
//                  [--audio L16/16000|PCMU|PCMA] [--video-only] out.avi
//   mediafile_tool avi-read [--video-out v.raw] [--audio-out a.raw] FILE
//   mediafile_tool --jobs   (runs of the forms above read from standard
//                            input, one a line with tab-separated arguments:
//                            platform/testing/job_lines.h)
//
// record hands the input to IncomingAudioData in blocks: 10 ms of samples for
// L16, PCMU and PCMA (their bytes as they are), one frame of the codec
// otherwise (38 or 50 bytes for iLBC, 160 bytes for 20 ms of G.722): the
// input holds what a coder would have made. play pulls PlayoutAudioData (or
// PlayoutStereoData, written interleaved) until the file ends and prints a
// line per block with its length and the position, and the callbacks.
// avi-write makes chunks of a test pattern (I420) or of numbered bytes
// (VP8, sizes that change and are odd every other frame) and 10 ms audio
// blocks in step with the video; avi-read plays the video and the audio
// through two readers and prints what each gave. Errors of the module are
// printed on standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "morva/media_file/mediafile.h"
#include "morva/media_file/modulefileutility.h"
#include "morva/system/trace.h"
#include "morva/system/tracecallback.h"
#include "platform/testing/job_lines.h"

namespace {

using morva::CodecInst;
using morva::FileFormat;

// Errors and warnings of the engine trace, on standard error.
class ToolTrace : public morva::TraceCallback {
 public:
  ToolTrace() {
    morva::Trace::CreateTrace();
    morva::Trace::SetLevelFilter(morva::kTraceError | morva::kTraceWarning);
    morva::Trace::SetTraceCallback(this);
  }
  // The release happens in the destructor's body, while virtual calls still reach this class, so
  // the queued lines arrive in OnTraceLine. RunOnce creates the object before it calls a command,
  // so the command's module is gone by then.
  ~ToolTrace() override {
    morva::Trace::ReturnTrace();  // writes what is still queued
  }
  void OnTraceLine(morva::TraceLevel, const char* line, int length) override {
    // length may count a closing NUL or newline. The loop below strips both, so that each line
    // ends in the one newline printed here.
    std::string text(line, static_cast<size_t>(length));
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    std::fprintf(stderr, "%s\n", text.c_str());
  }
};

// Prints the module's callbacks on standard output, among the lines for the blocks, so the output
// shows between which blocks each one came. The id is ignored because a run has a single module.
// Each command that uses it declares the callback before the module: locals are destroyed in
// reverse order, so the module never outlives the object it points to.
class ToolCallback : public morva::FileCallback {
 public:
  void PlayNotification(int32_t, uint32_t ms) override { std::printf("notification %u\n", ms); }
  void RecordNotification(int32_t, uint32_t ms) override {
    std::printf("record notification %u\n", ms);
  }
  void PlayFileEnded(int32_t) override { std::printf("ended\n"); }
  void RecordFileEnded(int32_t) override { std::printf("record ended\n"); }
};

constexpr char kUsage[] =
    "usage: mediafile_tool record --format wav|pcm|compressed|preencoded\n"
    "                      --codec L16/16000|PCMU|PCMA|ilbc/20|ilbc/30|G722\n"
    "                      [--channels 2] [--notify MS] --in x.raw --out FILE\n"
    "       mediafile_tool play --format wav|pcm|compressed|preencoded|avi\n"
    "                      [--codec C] FILE [--start MS] [--stop MS] [--loop]\n"
    "                      [--notify MS] [--stereo] [--max-blocks N] --out b.raw\n"
    "       mediafile_tool duration --format F [--codec L16/8000] FILE\n"
    "       mediafile_tool avi-write --video I420|VP8 --size WxH --fps N\n"
    "                      --frames N [--audio L16/16000|PCMU|PCMA] [--video-only]\n"
    "                      out.avi\n"
    "       mediafile_tool avi-read [--video-out v.raw] [--audio-out a.raw] FILE\n"
    "       mediafile_tool --jobs   (runs read from standard input, arguments\n"
    "                      tab-separated)\n"
    "  record     the bytes of x.raw handed in block by block (one 10 ms or one codec frame)\n"
    "  play       the file played out block by block into b.raw, a line per block\n"
    "  duration   prints the file's length in ms\n"
    "  avi-write  a test pattern (I420) or numbered chunks (VP8), with 10 ms audio blocks\n"
    "  avi-read   both streams through two readers\n"
    "  --format F        file format (default wav); --codec L16/RATE|PCMU|PCMA|ilbc/20|ilbc/30|G722\n"
    "  --channels 1|2    record: channels of the input (default 1)\n"
    "  --notify MS       a callback every MS ms of the file\n"
    "  --start, --stop MS   play: the file's start and stop points\n"
    "  --loop            play: from the start again at the end\n"
    "  --stereo          play: both channels, written interleaved\n"
    "  --max-blocks N    play: at most N blocks (default 1000000)\n"
    "  --video, --size, --fps, --frames   avi-write: I420 640x480 30 fps 90 frames by default\n"
    "  --audio C         avi-write: an audio stream of codec C (--video-only: none)\n"
    "  --video-out, --audio-out   avi-read: writes each stream's bytes\n";

// Commands return this value directly. 2 means wrong arguments, while 1 is kept for files and
// module calls that fail.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Accepts the text only if the whole of it is a decimal number from low to high, both included.
// *out is written on success alone, so a default placed there survives a refused text.
bool ParseNumber(const std::string& text, long low, long high, long* out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // "12ab" stops at the 'a' and is refused. The empty text needs its own test, because strtol
  // leaves end on the terminating NUL there too. With a 64-bit long, a number too large for strtol
  // comes back as the largest long, which is above every limit used in this tool.
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

// "L16/16000", "PCMU", "PCMA", "ilbc/20", "ilbc/30", "G722"; the bytes of one
// block handed in or read out.
bool ParseCodec(const std::string& text, int channels, CodecInst* codec, size_t* block) {
  *codec = CodecInst();
  // The codec has just been reset, so nothing from an earlier use shows through, even when the
  // text turns out to be unknown.
  codec->channels = channels;
  long number = 0;
  // A rate that is not a number, or lies outside 1000 to 48000, makes this test fail. The text
  // then matches none of the later names either and ends at the false below.
  if (text.rfind("L16/", 0) == 0 && ParseNumber(text.substr(4), 1000, 48000, &number)) {
    std::strcpy(codec->plname, "L16");
    codec->plfreq = static_cast<int>(number);
    // Samples of one channel in 10 ms: 160 at 16000 Hz. The rate beneath is in bits per second,
    // 256000 for that example, and the block is in bytes: 160 samples of 2 bytes are 320, or 640
    // with two channels.
    codec->pacsize = codec->plfreq / 100;
    codec->rate = codec->plfreq * 16;
    *block = static_cast<size_t>(codec->plfreq / 100 * 2 * channels);
    return true;
  }
  if (text == "PCMU" || text == "PCMA") {
    std::strcpy(codec->plname, text.c_str());
    // The fixed RTP payload types of the two G.711 codecs.
    codec->pltype = text == "PCMU" ? 0 : 8;
    codec->plfreq = 8000;
    codec->pacsize = 80;
    // G.711 has one byte per sample, so 10 ms at 8000 Hz is 80 samples and 80 bytes for each
    // channel, and 8000 bytes a second are 64000 bits.
    codec->rate = 64000;
    *block = static_cast<size_t>(80 * channels);
    return true;
  }
  if (text == "ilbc/20" || text == "ilbc/30") {
    const bool thirty = text == "ilbc/30";
    std::strcpy(codec->plname, "ilbc");
    // Lies in RTP's dynamic range, 96 to 127, as iLBC has no fixed payload type.
    codec->pltype = 102;
    codec->plfreq = 8000;
    // pacsize is in samples but *block is in coded bytes. The three values belong together: 38
    // bytes every 20 ms are 304 bits times 50, the rate of 15200.
    codec->pacsize = thirty ? 240 : 160;
    codec->rate = thirty ? 13300 : 15200;
    *block = thirty ? 50 : 38;
    return true;
  }
  if (text == "G722") {
    std::strcpy(codec->plname, "G722");
    codec->pltype = 9;
    codec->plfreq = 16000;
    // 320 samples at 16000 Hz are 20 ms. At 64000 bits a second that time takes 1280 bits, the 160
    // bytes of the block.
    codec->pacsize = 320;
    codec->rate = 64000;
    *block = 160;
    return true;
  }
  return false;
}

// "pcm" takes its rate from the codec.
bool ParseFormat(const std::string& text, const CodecInst& codec, FileFormat* format) {
  // The order of the pcm tests matters: the last one takes each rate that is neither 8000 nor
  // 32000 as 16 kHz. The codec must therefore be parsed before this is called.
  if (text == "wav") *format = morva::kFileFormatWav;
  else if (text == "compressed") *format = morva::kFileFormatCompressed;
  else if (text == "preencoded") *format = morva::kFileFormatPreEncoded;
  else if (text == "avi") *format = morva::kFileFormatAvi;
  else if (text == "pcm" && codec.plfreq == 8000) *format = morva::kFileFormatPcm8kHz;
  else if (text == "pcm" && codec.plfreq == 32000) *format = morva::kFileFormatPcm32kHz;
  else if (text == "pcm") *format = morva::kFileFormatPcm16kHz;
  else return false;
  return true;
}

// Appends to *bytes, so the caller passes an empty vector. An empty file gives true and no bytes;
// false means that the file could not be opened.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  uint8_t buffer[65536];
  size_t n;
  // fread may return less than a full buffer, so only the n bytes it gave are appended.
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  std::fclose(file);
  return true;
}

// The arguments of one run. RunOnce makes a fresh one each time, so a run under --jobs starts from
// the defaults. The numbers are long because ParseNumber writes longs; RunOnce has checked their
// ranges, which is why the commands can narrow them, fps to 8 bits for instance, without losing
// anything.
struct Options {
  std::string command;
  std::string file;
  std::string format = "wav";
  // Empty means that none was given. record then ends in the usage, while play and duration go on
  // without one.
  std::string codec;
  std::string in;
  std::string out;
  std::string video = "I420";
  std::string audio;
  std::string videoOut;
  std::string audioOut;
  long channels = 1;
  long start = 0;
  long stop = 0;
  long notify = 0;
  // Also the bound that ends play with --loop, where the file starts again instead of ending.
  long maxBlocks = 1000000;
  long width = 640;
  long height = 480;
  long fps = 30;
  long frames = 90;
  bool loop = false;
  bool stereo = false;
  bool videoOnly = false;
};

// Checks the arguments, reads the whole input and only then starts the output, so an input that
// cannot be read leaves an existing output file alone.
int Record(const Options& o) {
  CodecInst codec;
  size_t block = 0;
  FileFormat format;
  if (!ParseCodec(o.codec, static_cast<int>(o.channels), &codec, &block) ||
      !ParseFormat(o.format, codec, &format) || o.in.empty() || o.out.empty()) {
    return Usage();
  }
  std::vector<uint8_t> input;
  if (!ReadWholeFile(o.in, &input)) {
    std::fprintf(stderr, "cannot read %s\n", o.in.c_str());
    return 1;
  }
  ToolCallback callback;
  std::unique_ptr<morva::MediaFile> module(morva::MediaFile::CreateMediaFile(1));
  module->SetModuleFileCallback(&callback);
  if (module->StartRecordingAudioFile(o.out.c_str(), format, &codec,
                                      static_cast<uint32_t>(o.notify)) != 0) {
    std::fprintf(stderr, "cannot record %s\n", o.out.c_str());
    return 1;
  }
  size_t blocks = 0;
  for (size_t at = 0; at < input.size(); at += block) {
    // The last block may be short: 1000 bytes in blocks of 320 go in as 320, 320, 320 and 40.
    const size_t length = std::min(block, input.size() - at);
    if (module->IncomingAudioData(input.data() + at, length) != 0) {
      std::fprintf(stderr, "write failed at block %zu\n", blocks);
      return 1;
    }
    ++blocks;
  }
  // Read while the recording is still open, before StopRecording ends it.
  uint32_t duration = 0;
  module->RecordDurationMs(duration);
  // Stopping is part of writing the file, so a failure here fails the run even though every block
  // was accepted.
  if (module->StopRecording() != 0) {
    std::fprintf(stderr, "cannot complete %s\n", o.out.c_str());
    return 1;
  }
  std::printf("recorded %zu blocks, %u ms\n", blocks, duration);
  return 0;
}

int Play(const Options& o) {
  CodecInst codec;
  size_t block = 0;
  FileFormat format;
  const bool withCodec = !o.codec.empty();
  // ParseCodec has to come first, since "pcm" gets its rate from the codec. Playing has no use for
  // the block size: the module says how long each block is.
  if ((withCodec && !ParseCodec(o.codec, 1, &codec, &block)) ||
      !ParseFormat(o.format, codec, &format) || o.file.empty() || o.out.empty()) {
    return Usage();
  }
  // Opened only after the arguments are known to be good, because opening for writing empties the
  // file. Each way out from here has to close it.
  FILE* out = std::fopen(o.out.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
    return 1;
  }
  ToolCallback callback;
  std::unique_ptr<morva::MediaFile> module(morva::MediaFile::CreateMediaFile(1));
  module->SetModuleFileCallback(&callback);
  if (module->StartPlayingAudioFile(o.file.c_str(), static_cast<uint32_t>(o.notify), o.loop,
                                    format, withCodec ? &codec : nullptr,
                                    static_cast<uint32_t>(o.start),
                                    static_cast<uint32_t>(o.stop)) != 0) {
    std::fprintf(stderr, "cannot play %s\n", o.file.c_str());
    std::fclose(out);
    return 1;
  }
  // Filled with the codec the module reports, which need not have been named on the command line.
  // Stereo output looks at its name to find the size of a sample.
  CodecInst fileCodec;
  if (module->codec_info(fileCodec) == 0) {
    std::printf("codec %s %d Hz %d ch, packet %d\n", fileCodec.plname, fileCodec.plfreq,
                fileCodec.channels, fileCodec.pacsize);
  }
  uint32_t position = 0;
  module->PlayoutPositionMs(position);
  std::printf("start at %u\n", position);
  // In stereo the first buffer holds the left channel. The room offered is then the size of the
  // right one, 3840 bytes a channel, so the interleaved result fits its 7680 bytes exactly.
  std::vector<uint8_t> buffer(7680);
  std::vector<uint8_t> right(3840);
  std::vector<uint8_t> interleaved(7680);
  long blocks = 0;
  for (; blocks < o.maxBlocks; ++blocks) {
    // Goes in as the room available and comes back as the bytes delivered. It is set anew in each
    // round, or a short block would shrink the room for the next.
    size_t length = o.stereo ? right.size() : buffer.size();
    const int32_t result =
        o.stereo ? module->PlayoutStereoData(buffer.data(), right.data(), length)
                 : module->PlayoutAudioData(buffer.data(), length);
    // Either an error or an empty block ends the playing. Neither is counted, since blocks goes up
    // only after a block has been written.
    if (result != 0 || length == 0) break;
    if (o.stereo) {
      // Left and right samples interleaved again.
      const size_t sample = std::strcmp(fileCodec.plname, "L16") == 0 ? 2 : 1;
      // length is the bytes of one channel. With L16 and 320 bytes this makes 160 rounds, where
      // left sample i goes to byte 4i and right sample i to byte 4i + 2; the 640 bytes written are
      // twice the length.
      for (size_t i = 0; i < length / sample; ++i) {
        std::memcpy(&interleaved[2 * i * sample], &buffer[i * sample], sample);
        std::memcpy(&interleaved[(2 * i + 1) * sample], &right[i * sample], sample);
      }
      std::fwrite(interleaved.data(), 1, 2 * length, out);
    } else {
      std::fwrite(buffer.data(), 1, length, out);
    }
    module->PlayoutPositionMs(position);
    std::printf("read %zu at %u\n", length, position);
  }
  std::fclose(out);
  std::printf("played %ld blocks\n", blocks);
  return 0;
}

int Duration(const Options& o) {
  CodecInst codec;
  // Preset for a run without --codec: ParseFormat compares this rate, and "pcm" then means 16 kHz.
  // ParseCodec replaces it when a codec is given.
  codec.plfreq = 16000;
  size_t block = 0;
  FileFormat format;
  if ((!o.codec.empty() && !ParseCodec(o.codec, 1, &codec, &block)) ||
      !ParseFormat(o.format, codec, &format) || o.file.empty()) {
    return Usage();
  }
  std::unique_ptr<morva::MediaFile> module(morva::MediaFile::CreateMediaFile(1));
  uint32_t duration = 0;
  // Follows the same rule as ParseFormat, so that rate and format agree: 8000 and 32000 stay, and
  // any other rate, such as that of L16/48000, becomes 16000.
  const uint32_t freq = static_cast<uint32_t>(codec.plfreq == 8000 || codec.plfreq == 32000
                                                  ? codec.plfreq
                                                  : 16000);
  if (module->FileDurationMs(o.file.c_str(), duration, format, freq) != 0) {
    std::printf("no duration\n");
    return 1;
  }
  std::printf("%u\n", duration);
  return 0;
}

// The Y plane moves one pixel a frame; U and V are flat.
std::vector<uint8_t> PatternFrame(int width, int height, int frame) {
  // An I420 picture is a full Y plane and two planes of a quarter its size. 640x480 takes 307200
  // bytes and another 153600, 460800 in all.
  std::vector<uint8_t> data(static_cast<size_t>(width) * height * 3 / 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The cast keeps the low 8 bits, so the ramp starts again after 255: x 200 and y 100 in
      // frame 0 give 300, stored as 44.
      data[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x + y + frame);
    }
  }
  // U and V lie one behind the other right after the Y plane, so one fill covers both. The value
  // wraps as well: it is 128 in frame 0, 255 in frame 127 and 0 in frame 128.
  std::fill(data.begin() + static_cast<long>(width) * height, data.end(),
            static_cast<uint8_t>(128 + frame));
  return data;
}

int AviWrite(const Options& o) {
  if (o.file.empty() || (o.video != "I420" && o.video != "VP8")) return Usage();
  morva::VideoCodec video;
  std::strcpy(video.plName, o.video.c_str());
  // The name and the type describe the same codec, so both are derived from o.video.
  video.codecType = o.video == "VP8" ? morva::kVideoCodecVP8 : morva::kVideoCodecI420;
  video.width = static_cast<uint16_t>(o.width);
  video.height = static_cast<uint16_t>(o.height);
  video.maxFramerate = static_cast<uint8_t>(o.fps);
  CodecInst audio;
  size_t block = 0;
  const bool withAudio = !o.audio.empty() && !o.videoOnly;
  if (withAudio && !ParseCodec(o.audio, 1, &audio, &block)) return Usage();
  // StartRecordingVideoFile is given an audio codec in every case, so a valid one is filled in
  // even for a file without sound. Its last argument then says that there is no audio, and the
  // loop below hands in none.
  if (!withAudio) ParseCodec("L16/16000", 1, &audio, &block);

  ToolCallback callback;
  std::unique_ptr<morva::MediaFile> module(morva::MediaFile::CreateMediaFile(1));
  module->SetModuleFileCallback(&callback);
  if (module->StartRecordingVideoFile(o.file.c_str(), morva::kFileFormatAvi, &audio, video,
                                      !withAudio) != 0) {
    std::fprintf(stderr, "cannot record %s\n", o.file.c_str());
    return 1;
  }
  std::vector<uint8_t> samples(block);
  long audioBlocks = 0;
  for (long i = 0; i < o.frames; ++i) {
    std::vector<uint8_t> frame;
    if (o.video == "I420") {
      frame = PatternFrame(static_cast<int>(o.width), static_cast<int>(o.height),
                           static_cast<int>(i));
    } else {
      // The sizes run from 1000 and 1037 up to 2813 at frame 49, then start again at 1000. As 37
      // is odd and the cycle has an even length, even and odd keep alternating across the restart.
      // AVI pads odd chunks to an even length, so every second frame needs that padding.
      frame.resize(static_cast<size_t>(1000 + 37 * (i % 50)));
      for (size_t j = 0; j < frame.size(); ++j) frame[j] = static_cast<uint8_t>(i + j);
    }
    if (module->IncomingAVIVideoData(frame.data(), frame.size()) != 0) {
      std::fprintf(stderr, "video write failed at frame %ld\n", i);
      return 1;
    }
    // The audio of this frame's time.
    while (withAudio && audioBlocks * 10 * o.fps < (i + 1) * 1000) {
      // The condition above asks whether block k starts, at 10k ms, before the end of frame i;
      // multiplying both sides by fps avoids rounding. At 30 fps that means 300k < 1000(i + 1):
      // frame 0 brings blocks 0 to 3, and the next two frames bring 3 blocks each, so 100 ms of
      // video get 10 blocks with no drift.
      for (size_t j = 0; j < samples.size(); ++j) {
        // The block number is mixed into the bytes, so neighbouring blocks differ and a lost or
        // repeated one would show when the file is read back.
        samples[j] = static_cast<uint8_t>(audioBlocks * 3 + j);
      }
      if (module->IncomingAudioData(samples.data(), samples.size()) != 0) {
        std::fprintf(stderr, "audio write failed at block %ld\n", audioBlocks);
        return 1;
      }
      ++audioBlocks;
    }
  }
  uint32_t duration = 0;
  module->RecordDurationMs(duration);
  if (module->StopRecording() != 0) {
    std::fprintf(stderr, "cannot complete %s\n", o.file.c_str());
    return 1;
  }
  std::printf("video %ld chunks, audio %ld blocks, %u ms of audio\n", o.frames, audioBlocks,
              duration);
  return 0;
}

// Both streams through the file utility's two readers, each to its end.
int AviRead(const Options& o) {
  if (o.file.empty()) return Usage();
  morva::ModuleFileUtility utility(1);
  // Tried with the audio stream first, then again for the video alone, so a file without sound can
  // still be read. Only when both attempts fail is the file refused.
  const bool withAudio = utility.InitAviReading(o.file.c_str(), false, false) == 0;
  if (!withAudio && utility.InitAviReading(o.file.c_str(), true, false) != 0) {
    std::fprintf(stderr, "cannot read %s\n", o.file.c_str());
    return 1;
  }
  morva::VideoCodec video;
  // Has to come before the buffer and the loop, which take the picture size and the frame rate
  // from it.
  utility.VideoCodecInst(video);
  std::printf("video %s %dx%d %d fps, type %d\n", video.plName, video.width, video.height,
              video.maxFramerate, static_cast<int>(video.codecType));
  CodecInst audio;
  if (withAudio && utility.codec_info(audio) == 0) {
    std::printf("audio %s %d Hz %d ch\n", audio.plname, audio.plfreq, audio.channels);
  }
  FILE* videoOut = o.videoOut.empty() ? nullptr : std::fopen(o.videoOut.c_str(), "wb");
  FILE* audioOut = o.audioOut.empty() ? nullptr : std::fopen(o.audioOut.c_str(), "wb");
  // Room for one raw I420 picture plus 64 KB. Both streams can share the buffer because each chunk
  // is written out before the next is read.
  std::vector<uint8_t> buffer(static_cast<size_t>(video.width) * video.height * 3 / 2 + 65536);
  long videoChunks = 0, audioChunks = 0;
  long long videoBytes = 0, audioBytes = 0;
  bool videoDone = false;
  // Without an audio stream this side counts as finished from the start, so the video alone ends
  // the outer loop.
  bool audioDone = !withAudio;
  // Interleaved as a player would: a picture, then the audio up to its time.
  while (!videoDone || !audioDone) {
    if (!videoDone) {
      // The result is the number of bytes, and a negative one ends the stream. Zero still counts
      // as a chunk.
      const int32_t n = utility.ReadAviVideoData(buffer.data(), buffer.size());
      if (n < 0) {
        videoDone = true;
      } else {
        ++videoChunks;
        videoBytes += n;
        if (videoOut) std::fwrite(buffer.data(), 1, static_cast<size_t>(n), videoOut);
      }
    }
    while (!audioDone && (videoDone || audioChunks * 10 * video.maxFramerate <
                                           videoChunks * 1000)) {
      // A chunk is taken as 10 ms, in the same arithmetic as AviWrite: at 25 fps the first picture
      // lets in the chunks with 250k < 1000, which are 4. Once the video has ended, the condition
      // lets the remaining audio through to its end.
      const int32_t n = utility.ReadAviAudioData(buffer.data(), buffer.size());
      if (n < 0) {
        audioDone = true;
      } else {
        ++audioChunks;
        audioBytes += n;
        if (audioOut) std::fwrite(buffer.data(), 1, static_cast<size_t>(n), audioOut);
      }
    }
  }
  if (videoOut) std::fclose(videoOut);
  if (audioOut) std::fclose(audioOut);
  std::printf("video chunks %ld, %lld bytes\n", videoChunks, videoBytes);
  if (withAudio) std::printf("audio chunks %ld, %lld bytes\n", audioChunks, audioBytes);
  return 0;
}

// One complete run from its arguments to its exit status. Everything it uses is local, so the runs
// of --jobs do not affect each other. Options are not tied to commands: one that a command does
// not use is read and ignored.
int RunOnce(int argc, char** argv) {
  if (argc < 2) return Usage();
  Options o;
  o.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that takes a value matches only if something follows it. As the last argument it
    // falls through to the final branch, because a text starting with "--" is not taken as the
    // file either, and the usage is printed.
    const bool hasValue = i + 1 < argc;
    bool ok = true;
    if (arg == "--loop") {
      o.loop = true;
    } else if (arg == "--stereo") {
      o.stereo = true;
    } else if (arg == "--video-only") {
      o.videoOnly = true;
    } else if (hasValue && arg == "--format") {
      // Advancing i here keeps the loop from seeing the value again as an argument of its own.
      o.format = argv[++i];
    } else if (hasValue && arg == "--codec") {
      o.codec = argv[++i];
    } else if (hasValue && arg == "--in") {
      o.in = argv[++i];
    } else if (hasValue && arg == "--out") {
      o.out = argv[++i];
    } else if (hasValue && arg == "--video") {
      o.video = argv[++i];
    } else if (hasValue && arg == "--audio") {
      o.audio = argv[++i];
    } else if (hasValue && arg == "--video-out") {
      o.videoOut = argv[++i];
    } else if (hasValue && arg == "--audio-out") {
      o.audioOut = argv[++i];
    } else if (hasValue && arg == "--channels") {
      ok = ParseNumber(argv[++i], 1, 2, &o.channels);
    } else if (hasValue && arg == "--start") {
      ok = ParseNumber(argv[++i], 0, 0x7FFFFFFF, &o.start);
    } else if (hasValue && arg == "--stop") {
      // The limit is the largest positive 32-bit number, so the later cast to uint32_t keeps the
      // value.
      ok = ParseNumber(argv[++i], 0, 0x7FFFFFFF, &o.stop);
    } else if (hasValue && arg == "--notify") {
      ok = ParseNumber(argv[++i], 0, 0x7FFFFFFF, &o.notify);
    } else if (hasValue && arg == "--max-blocks") {
      ok = ParseNumber(argv[++i], 1, 100000000, &o.maxBlocks);
    } else if (hasValue && arg == "--fps") {
      // 255 is the largest rate that fits the 8-bit field AviWrite stores it in. At least 1 is
      // needed, or the audio loop there would never reach its end.
      ok = ParseNumber(argv[++i], 1, 255, &o.fps);
    } else if (hasValue && arg == "--frames") {
      ok = ParseNumber(argv[++i], 0, 1000000, &o.frames);
    } else if (hasValue && arg == "--size") {
      const std::string size = argv[++i];
      const size_t x = size.find('x');
      // Split at the first 'x': "640x480" gives 640 and 480, while "640x480x2" leaves "480x2",
      // which is no number. The npos test has to come first, since x is used as a position after
      // it.
      ok = x != std::string::npos && ParseNumber(size.substr(0, x), 1, 4096, &o.width) &&
           ParseNumber(size.substr(x + 1), 1, 4096, &o.height);
    } else if (arg.rfind("--", 0) != 0 && o.file.empty()) {
      // The first argument without a leading "--" is the file, wherever it stands; a second one is
      // an error.
      o.file = arg;
    } else {
      ok = false;
    }
    if (!ok) return Usage();
  }
  ToolTrace trace;
  if (o.command == "record") return Record(o);
  if (o.command == "play") return Play(o);
  if (o.command == "duration") return Duration(o);
  if (o.command == "avi-write") return AviWrite(o);
  if (o.command == "avi-read") return AviRead(o);
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--jobs") == 0) {
    // RunOnce does not know --jobs and answers it with the usage, so a job line cannot start
    // another list of jobs.
    return vesk_testing::RunJobLines(argv[0], RunOnce);
  }
  return RunOnce(argc, argv);
}
