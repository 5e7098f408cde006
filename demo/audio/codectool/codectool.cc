// codectool: runs a WAV file through one of the simple audio codecs in 20 ms
// packets, the way the audio coding module packs them, writes the decoded
// audio and reports packet sizes, bit rate, coding delay, segmental SNR and
// coding time.
//
//   codectool --codec pcmu|pcma|l16|g722|g722-56|g722-48|cn|speex8|speex16|
//                     speex32|celt|celt-stereo|ilbc20|ilbc30
//             --in in.wav --out out.wav [--bitrate N] [--dtx]
//             [--blocks 1..3] [--bad P]
//
// The narrowband block codec (ilbc20, ilbc30) takes 8000 Hz and sends
// --blocks blocks of 20 or 30 ms per packet; --bad P marks P % of its frames
// empty (their last bit set), so that the decoder conceals them.
//   codectool --codec isac16|isac32 --in in.wav --out out.wav
//             [--mode adaptive|instant] [--bitrate 10000..56000] [--frame 30|60]
//             [--maxpayload N] [--maxrate N] [--red] [--loss P]
//
// isac16 and isac32 push 10 ms blocks until a payload comes and decode each
// payload; --red also decodes every packet's redundant copy (its SNR is
// printed), --loss P decodes the redundant copy in place of P % of them.
//
// The input must be 16-bit PCM at the codec's rate (8000 Hz for G.711,
// 16000 for G.722, 8000/16000/32000 for Speex, 32000 for CELT; L16 and cn
// take 8000, 16000 or 32000), mono, or stereo for celt-stereo. cn prints the
// silence descriptors its encoder emits for 10 ms blocks and writes silence.
// --bitrate takes the rates the audio coding module allows: above 2000 for
// Speex (the library then sends the nearest rate it has; both are printed),
// 48000..128000 for CELT, 10000..56000 for isac16 and isac32.
//
// Exit status 0 on success, 1 when a file or the codec fails, 2 for a bad
// command line.
//   codectool --jobs
// reads runs of the forms above from standard input, one a line with
// tab-separated arguments, and runs them all in this process (platform/testing/job_lines.h).

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo/common/audio_measures.h"
#include "demo/audio/codectool/codectool_isac.h"
#include "platform/testing/job_lines.h"
#include "morva/audio_codecs/celt/celtinterface.h"
#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_codecs/g711/pcm16b.h"
#include "morva/audio_codecs/g722/g722.h"
#include "morva/audio_codecs/ilbc/ilbc.h"
#include "morva/audio_codecs/speex/speexinterface.h"
#include "platform/wavfile.h"

using demo::Channel;
using demo::FindDelay;
using demo::SegmentalSnr;

namespace {

// ---- WAV files (16-bit PCM only) ----

using Wav = platform::WavAudio;

// At most ten minutes of 32 kHz stereo.
constexpr uintmax_t kMaxWavBytes = uintmax_t{600} * 32000 * 2 * 2;

// The size is tested before a sample is loaded, so an oversized file costs no memory. The limit
// counts bytes, not playing time: 76,800,000 bytes are ten minutes of 32 kHz stereo but 80 minutes
// of 8 kHz mono. The extra 1024 bytes leave room for headers. When the size cannot be read, the
// test is skipped and ReadWavFile decides.
bool ReadWav(const std::string& path, Wav* wav, std::string* error) {
  std::error_code size_error;
  const uintmax_t size = std::filesystem::file_size(path, size_error);
  if (!size_error && size > kMaxWavBytes + 1024) {
    *error = path + ": too long";
    return false;
  }
  return platform::ReadWavFile(path, wav, error);
}

// Drops the library's error text; callers print just the path that could not be written.
bool WriteWav(const std::string& path, const Wav& wav) {
  std::string error;
  return platform::WriteWavFile(path, wav, &error);
}

// ---- the codecs, one 20 ms packet at a time ----

class ToolCodec {
 public:
  // RunOnce owns the codec through a ToolCodec pointer, so the destructor must be virtual for the
  // derived classes to release their library states.
  virtual ~ToolCodec() = default;
  // Bytes of the packet for one 20 ms frame (interleaved); 0 when nothing is
  // sent (discontinuous transmission); -1 on failure.
  virtual int Encode(const int16_t* frame, int samples, uint8_t* packet) = 0;
  // Samples (interleaved) decoded from a packet; an empty packet is a lost
  // one. -1 on failure.
  virtual int Decode(const uint8_t* packet, int bytes, int16_t* out) = 0;
};

// G.711 codes each sample on its own. The library calls get a null state, and the two directions
// share nothing but the choice of law.
class G711Codec : public ToolCodec {
 public:
  explicit G711Codec(bool alaw) : alaw_(alaw) {}
  int Encode(const int16_t* frame, int samples, uint8_t* packet) override {
    int16_t words[1024];
    // The result serves as the byte count: G.711 makes one byte per sample, so 160 samples (20 ms
    // at 8000 Hz) give 160 bytes, well inside the 2048 bytes of words.
    const int16_t n = alaw_ ? MorvaG711_EncodeALaw(nullptr, frame, static_cast<int16_t>(samples), words)
                            : MorvaG711_EncodeMuLaw(nullptr, frame, static_cast<int16_t>(samples), words);
    memcpy(packet, words, n);  // the codes lie in the words in order
    return n;
  }
  int Decode(const uint8_t* packet, int bytes, int16_t* out) override {
    int16_t words[1024];
    // The decoder reads 16-bit words, so the bytes are first moved into an aligned array rather
    // than casting the packet pointer.
    memcpy(words, packet, bytes);
    int16_t type;
    return alaw_ ? MorvaG711_DecodeALaw(nullptr, words, static_cast<int16_t>(bytes), out, &type)
                 : MorvaG711_DecodeMuLaw(nullptr, words, static_cast<int16_t>(bytes), out, &type);
  }

 private:
  bool alaw_;
};

// Uncompressed samples of two bytes each make this the largest packet of the loop in RunOnce: 640
// samples at 32000 Hz become 1280 bytes.
class L16Codec : public ToolCodec {
 public:
  int Encode(const int16_t* frame, int samples, uint8_t* packet) override {
    return MorvaPcm16b_Encode(frame, static_cast<int16_t>(samples), packet);
  }
  int Decode(const uint8_t* packet, int bytes, int16_t* out) override {
    int16_t type;
    return MorvaPcm16b_Decode(nullptr, packet, static_cast<int16_t>(bytes), out, &type);
  }
};

class G722Codec : public ToolCodec {
 public:
  // The rate is in bit/s, so 64000 means 160 bytes per 20 ms. Encoder and decoder need separate
  // states, because each adapts from packet to packet; for the same reason packets must pass
  // through in order.
  explicit G722Codec(int rate) {
    enc_ = MorvaG722_ResetState(nullptr, rate, kG722Packed);
    dec_ = MorvaG722_ResetState(nullptr, rate, kG722Packed);
  }
  ~G722Codec() override {
    FreeMemoryReturnZero(enc_);
    FreeMemoryReturnZero(dec_);
  }
  int Encode(const int16_t* frame, int samples, uint8_t* packet) override {
    return MorvaG722_Encode(enc_, frame, static_cast<int16_t>(samples), packet);
  }
  int Decode(const uint8_t* packet, int bytes, int16_t* out) override {
    int16_t type;
    return MorvaG722_Decode(dec_, packet, static_cast<int16_t>(bytes), out, &type);
  }

 private:
  G722State* enc_;
  G722State* dec_;
};

// Owns one encoder and one decoder handle. The caller must check ok() after construction, before
// the first Encode or Decode.
class SpeexCodec : public ToolCodec {
 public:
  SpeexCodec(int fs, int bitrate, bool dtx) : bitrate_(bitrate) {
    // The chain stops at the first call that fails, and handles not yet created keep their null
    // initializers. The bit rate is not part of this setup; it goes in with every Encode call.
    ok_ = MorvaSpeex_CreateEncoder(&enc_, fs) == 0 &&
          MorvaSpeex_EncoderInit(enc_, 0, 3, dtx ? 1 : 0) == 0 &&
          MorvaSpeex_CreateDecoder(&dec_, fs, 1) == 0 && MorvaSpeex_DecoderInit(dec_) == 0;
  }
  ~SpeexCodec() override {
    MorvaSpeex_FreeEncoder(enc_);
    MorvaSpeex_FreeDecoder(dec_);
  }
  bool ok() const { return ok_; }
  int Encode(const int16_t* frame, int, uint8_t* packet) override {
    // One library frame is 20 ms.
    const int16_t result = MorvaSpeex_Encode(enc_, frame, bitrate_);
    // A negative result is a failure and zero means that the encoder has nothing to send for this
    // frame. Otherwise the coded bits still sit in the encoder, and GetBitstream must fetch them
    // before the next frame is encoded.
    if (result < 0) return -1;
    return result == 0 ? 0 : MorvaSpeex_GetBitstream(enc_, packet);
  }
  int Decode(const uint8_t* packet, int bytes, int16_t* out) override {
    int16_t type;
    return MorvaSpeex_Decode(dec_, packet, static_cast<int16_t>(bytes), out, &type);
  }

 private:
  SpeexEncoderState* enc_ = nullptr;
  SpeexDecoderState* dec_ = nullptr;
  int bitrate_;
  bool ok_;
};

class CeltCodec : public ToolCodec {
 public:
  // Stereo needs one step more than mono: the decoder's slave half, which produces the second
  // channel, has its own initialization. With one channel the last condition is true without
  // making that call.
  CeltCodec(int channels, int bitrate) : channels_(channels) {
    ok_ = MorvaCelt_CreateEncoder(&enc_, static_cast<int16_t>(channels)) == 0 &&
          MorvaCelt_EncoderInit(enc_, bitrate, static_cast<int16_t>(channels)) == 0 &&
          MorvaCelt_CreateDecoder(&dec_, static_cast<int16_t>(channels)) == 0 &&
          MorvaCelt_DecoderInit(dec_) == 0 &&
          (channels == 1 || MorvaCelt_DecoderInitSlave(dec_) == 0);
  }
  ~CeltCodec() override {
    MorvaCelt_FreeEncoder(enc_);
    MorvaCelt_FreeDecoder(dec_);
  }
  bool ok() const { return ok_; }
  int Encode(const int16_t* frame, int, uint8_t* packet) override {
    return MorvaCelt_Encode(enc_, frame, packet);
  }
  // Each library call yields one channel, so a stereo packet is decoded twice, first by the main
  // decoder and then by the slave, and the results are interleaved here. For k = 3 the first
  // channel lands in out[6] and the second in out[7].
  int Decode(const uint8_t* packet, int bytes, int16_t* out) override {
    int16_t type;
    int16_t channel[kCeltFrameSize];
    if (MorvaCelt_Decode(dec_, packet, static_cast<int16_t>(bytes), channel, &type) < 0) return -1;
    // With one channel the stride is 1 and this is a plain copy; with two it fills the even
    // positions and leaves the odd ones to the slave pass.
    for (int k = 0; k < kCeltFrameSize; ++k) out[k * channels_] = channel[k];
    if (channels_ == 2) {
      if (MorvaCelt_DecodeSlave(dec_, packet, static_cast<int16_t>(bytes), channel, &type) < 0) {
        return -1;
      }
      for (int k = 0; k < kCeltFrameSize; ++k) out[2 * k + 1] = channel[k];
    }
    // The count covers both channels, as RunOnce appends that many interleaved values to its
    // output.
    return kCeltFrameSize * channels_;
  }

 private:
  CeltEncoderState* enc_ = nullptr;
  CeltDecoderState* dec_ = nullptr;
  int channels_;
  bool ok_;
};

class IlbcCodec : public ToolCodec {
 public:
  // |bad_percent| of the frames get their empty-frame bit set on the way.
  IlbcCodec(int mode, int bad_percent) : bad_percent_(bad_percent) {
    // Both directions must be set to the same mode, since the frame length and the bit layout
    // depend on it.
    ok_ = MorvaIlbcfix_EncoderCreate(&enc_) == 0 && MorvaIlbcfix_DecoderCreate(&dec_) == 0 &&
          MorvaIlbcfix_EncoderInit(enc_, static_cast<int16_t>(mode)) == 0 &&
          MorvaIlbcfix_DecoderInit(dec_, static_cast<int16_t>(mode)) == 0;
    // Bytes of one coded frame: 38 for 20 ms (15200 bit/s) and 50 for 30 ms (about 13333 bit/s).
    // Encode uses this to find where each frame of a packet ends.
    frame_bytes_ = mode == 20 ? 38 : 50;
  }
  ~IlbcCodec() override {
    FreeMemory(enc_);
    FreeMemory(dec_);
  }
  bool ok() const { return ok_; }
  // Counts frames, not packets: a packet of three blocks can add up to three.
  int marked() const { return marked_; }
  int Encode(const int16_t* frame, int samples, uint8_t* packet) override {
    int16_t words[kIlbcMaxBlocksPerCall * kIlbcMaxFrameWords];
    const int bytes = MorvaIlbcfix_Encode(enc_, frame, static_cast<int16_t>(samples), words);
    if (bytes < 0) return -1;
    memcpy(packet, words, bytes);
    // Visits every frame in the packet. Three 20 ms blocks make 114 bytes, so f runs over 0, 1 and
    // 2 and the last bytes of the frames are at 37, 75 and 113.
    for (int f = 0; f * frame_bytes_ < bytes; ++f) {
      // A linear congruential generator with a fixed seed, so equal arguments mark the same frames
      // on every run. It relies on unsigned wraparound. It steps once per frame whatever the
      // percentage, so a higher percentage marks the same frames and more.
      random_ = random_ * 1103515245u + 12345u;
      // The low bits of such a generator repeat quickly, hence the shift. The draw lies in 0..99,
      // so 0 marks no frame and 100 marks every one. The first draw is 38, so the first frame is
      // marked from 39 percent upwards.
      if (static_cast<int>((random_ >> 16) % 100) < bad_percent_) {
        packet[(f + 1) * frame_bytes_ - 1] |= 1;  // the frame's last bit
        ++marked_;
      }
    }
    return bytes;
  }
  int Decode(const uint8_t* packet, int bytes, int16_t* out) override {
    // As in Encode, the library works on words while the packet is bytes; the array holds the
    // largest number of blocks one call takes.
    int16_t words[kIlbcMaxBlocksPerCall * kIlbcMaxFrameWords];
    memcpy(words, packet, bytes);
    int16_t type;
    return MorvaIlbcfix_Decode(dec_, words, static_cast<int16_t>(bytes), out, &type);
  }

 private:
  IlbcEncoderState* enc_ = nullptr;
  IlbcDecoderState* dec_ = nullptr;
  int bad_percent_;
  int frame_bytes_ = 38;
  int marked_ = 0;
  uint32_t random_ = 1;
  bool ok_ = false;
};

// ---- comfort noise: the descriptors of 10 ms blocks ----

int RunComfortNoise(const Wav& in, const std::string& out_path) {
  // The encoder state belongs to this function, so each way out after its creation has to free it.
  CngEncoderState* cng = nullptr;
  // The 12 asks for twelve coefficients. With the level byte in front, a full descriptor takes 13
  // bytes, which is the size of sid below.
  if (MorvaCng_CreateEncoder(&cng) != 0 || MorvaCng_InitEncoder(cng, static_cast<int16_t>(in.rate), 100, 12) != 0) {
    fprintf(stderr, "codectool: cannot make the comfort-noise encoder\n");
    FreeMemory(cng);
    return 1;
  }
  // Ten milliseconds: 80 samples at 8000 Hz, 320 at 32000 Hz.
  const int block = static_cast<int>(in.rate / 100);
  int sids = 0;
  // Only whole blocks are encoded. A shorter tail gets no descriptor, though the silent output
  // still covers it.
  for (size_t start = 0; start + block <= in.samples.size(); start += block) {
    uint8_t sid[13];
    int16_t length = 0;
    const int16_t result = MorvaCng_Encode(cng, in.samples.data() + start, static_cast<int16_t>(block), sid, &length, 0);
    if (result < 0) {
      fprintf(stderr, "codectool: comfort-noise encoder error %d\n", cng->error_code);
      FreeMemory(cng);
      return 1;
    }
    // The length, not the result, tells whether this block produced a descriptor; zero is the
    // normal case between two of them.
    if (length == 0) continue;
    ++sids;
    // The time is that of the block's first sample: start = 800 at 16000 Hz prints 50 ms.
    printf("SID at %zu ms: %d bytes: level %d, coefficients", start * 1000 / in.rate, length, sid[0]);
    // Twelve coefficients are two's-complement bytes, fewer are offset by 127.
    for (int i = 1; i < length; ++i) printf(" %d", length == 13 ? static_cast<int8_t>(sid[i]) : sid[i]);
    printf("\n");
  }
  FreeMemory(cng);
  printf("SID frames: %d\n", sids);
  // Silence as long as the input. One channel is right because RunOnce has accepted only mono
  // input for cn.
  Wav out{in.rate, 1, std::vector<int16_t>(in.samples.size(), 0)};
  if (!WriteWav(out_path, out)) {
    fprintf(stderr, "codectool: cannot write %s\n", out_path.c_str());
    return 1;
  }
  return 0;
}

constexpr char kUsage[] =
    "usage: codectool --codec CODEC --in in.wav --out out.wav [OPTIONS]   one codec over a WAV file\n"
    "       codectool --jobs   runs of the form above from stdin, one a line, arguments tab-separated\n"
    "  --codec pcmu|pcma|l16|g722|g722-56|g722-48|cn|speex8|speex16|speex32|celt|celt-stereo|\n"
    "          ilbc20|ilbc30|isac16|isac32\n"
    "  --bitrate N       bit/s: above 2000 for Speex, 48000..128000 for CELT, 10000..56000 for iSAC\n"
    "  --dtx             speex8/16/32: discontinuous transmission\n"
    "  --blocks 1..3     ilbc20/ilbc30: blocks per packet (default 1)\n"
    "  --bad P           ilbc20/ilbc30: P % of the frames marked empty, for concealment (0..100)\n"
    "  --mode adaptive|instant   isac16/isac32: channel-adaptive or fixed rate (default instant)\n"
    "  --frame 30|60     isac16/isac32: frame length in ms (default 30)\n"
    "  --maxpayload N    isac16/isac32: largest payload in bytes (1..32767)\n"
    "  --maxrate N       isac16/isac32: highest payload rate in bit/s (1..1000000)\n"
    "  --red             isac16/isac32: decodes each packet's redundant copy too\n"
    "  --loss P          isac16/isac32: the redundant copy in place of P % of the packets (0..100)\n";

// Returns the status for a bad command line, so that the parser can print the help and leave in
// one statement.
int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// One run of the tool; returns its exit status.
int RunOnce(int argc, char** argv) {
  // Options and codec objects are locals of this function, so with --jobs one run's settings do
  // not carry over into the next.
  std::string codec, in_path, out_path;
  int bitrate = 0;
  int blocks = 1;
  int bad_percent = 0;
  bool dtx = false;
  IsacToolOptions isac;
  // Accepts a value only when the whole string is a decimal number within low..high. "12x" fails
  // because parsing stops at the x, and an empty string because nothing is consumed. A number too
  // big for long comes back as the type's limit, which the range test refuses. On failure *out is
  // left alone.
  auto number = [](const std::string& value, long low, long high, long* out) {
    char* end = nullptr;
    const long parsed = strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || parsed < low || parsed > high) return false;
    *out = parsed;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long parsed = 0;
    if (arg == "--dtx") {
      dtx = true;
    } else if (arg == "--red") {
      isac.redundant = true;
    } else if (i + 1 < argc && arg == "--mode") {
      // The options that take a value first test i + 1 < argc. One that stands last without its
      // value therefore matches no branch and ends in Usage().
      const std::string value = argv[++i];
      if (value != "adaptive" && value != "instant") return Usage();
      isac.adaptive = value == "adaptive";
    } else if (i + 1 < argc && arg == "--frame") {
      // The range alone would let 45 through, so the two allowed lengths are also compared one by
      // one.
      if (!number(argv[++i], 30, 60, &parsed) || (parsed != 30 && parsed != 60)) return Usage();
      isac.frame_ms = int(parsed);
    } else if (i + 1 < argc && arg == "--maxpayload") {
      if (!number(argv[++i], 1, 32767, &parsed)) return Usage();
      isac.max_payload = int(parsed);
    } else if (i + 1 < argc && arg == "--maxrate") {
      if (!number(argv[++i], 1, 1000000, &parsed)) return Usage();
      isac.max_rate = int(parsed);
    } else if (i + 1 < argc && arg == "--loss") {
      if (!number(argv[++i], 0, 100, &parsed)) return Usage();
      isac.loss_percent = double(parsed);
    } else if (i + 1 < argc && (arg == "--codec" || arg == "--in" || arg == "--out" || arg == "--bitrate" ||
                              arg == "--blocks" || arg == "--bad")) {
      // The value is consumed once here and then handed to whichever option matched. When an
      // option is repeated, the last value wins.
      const std::string value = argv[++i];
      if (arg == "--codec") codec = value;
      if (arg == "--in") in_path = value;
      if (arg == "--out") out_path = value;
      if (arg == "--bitrate") {
        char* end = nullptr;
        const long parsed = strtol(value.c_str(), &end, 10);
        if (end == value.c_str() || *end != '\0' || parsed <= 0 || parsed > 1000000) return Usage();
        bitrate = static_cast<int>(parsed);
      }
      if (arg == "--blocks" || arg == "--bad") {
        char* end = nullptr;
        const long parsed = strtol(value.c_str(), &end, 10);
        // --blocks and --bad share one parser and differ in their ranges, 1..3 and 0..100, and in
        // the variable that is set.
        const long low = arg == "--blocks" ? 1 : 0;
        const long high = arg == "--blocks" ? 3 : 100;
        if (end == value.c_str() || *end != '\0' || parsed < low || parsed > high) return Usage();
        (arg == "--blocks" ? blocks : bad_percent) = static_cast<int>(parsed);
      }
    } else {
      return Usage();
    }
  }
  // Only these three are required. A bit rate of 0 stands for "not given" from here on, which is
  // why the parser refuses 0 as a value.
  if (codec.empty() || in_path.empty() || out_path.empty()) return Usage();
  // The bit rates the audio coding module accepts for each codec.
  auto refuse_rate = [&](long low, long high) {
    // True means refused, with the message already printed. A rate that was not given passes, as
    // the codec's default applies then.
    if (bitrate == 0 || (bitrate >= low && bitrate <= high)) return false;
    // 1000000 is the parser's own ceiling, so a range ending there has no real upper limit and the
    // message names just the lower one: low = 2001 prints "above 2000".
    if (high < 1000000) {
      fprintf(stderr, "codectool: %s takes --bitrate %ld..%ld, not %d\n", codec.c_str(), low, high,
              bitrate);
    } else {
      fprintf(stderr, "codectool: %s takes --bitrate above %ld, not %d\n", codec.c_str(), low - 1,
              bitrate);
    }
    return true;
  };
  // rfind with position 0 is a prefix test, so "speex" covers all three rates and "celt" also
  // covers celt-stereo. These checks come before the file is read, so a bad rate gives status 2
  // even when the input is missing.
  if (codec.rfind("speex", 0) == 0 && refuse_rate(2001, 1000000)) return 2;
  if (codec.rfind("celt", 0) == 0 && refuse_rate(48000, 128000)) return 2;
  if (codec.rfind("isac", 0) == 0 && refuse_rate(10000, 56000)) return 2;

  Wav in;
  std::string error;
  if (!ReadWav(in_path, &in, &error)) {
    fprintf(stderr, "codectool: %s\n", error.c_str());
    return 1;
  }
  const int in_rate = static_cast<int>(in.rate);
  auto need = [&](std::initializer_list<int> rates, int channels) {
    // A mismatch is reported with what the codec wants and what the file has. The callers then
    // return 1, not 2, because the command line itself was well formed.
    if (in.channels != channels || std::find(rates.begin(), rates.end(), in_rate) == rates.end()) {
      fprintf(stderr, "codectool: %s takes %d channel(s) at", codec.c_str(), channels);
      for (int r : rates) fprintf(stderr, " %d", r);
      fprintf(stderr, " Hz; %s has %d at %d Hz\n", in_path.c_str(), in.channels, in_rate);
      return false;
    }
    return true;
  };

  // iSAC bypasses ToolCodec and the packet loop below, because its payloads do not come one for
  // each fixed-size input packet.
  if (codec == "isac16" || codec == "isac32") {
    const int fs = codec == "isac16" ? 16000 : 32000;
    if (!need({fs}, 1)) return 1;
    // Passed on as 0 when no rate was given.
    isac.bitrate = bitrate;
    Wav out, redundant;
    // The clock spans the whole RunIsacTool call; writing the file and measuring quality stay
    // outside.
    const auto started = std::chrono::steady_clock::now();
    if (RunIsacTool(in, isac, &out, &redundant) != 0) return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!WriteWav(out_path, out)) {
      fprintf(stderr, "codectool: cannot write %s\n", out_path.c_str());
      return 1;
    }
    const std::vector<double> x = Channel(in.samples, 1, 0);
    const std::vector<double> y = Channel(out.samples, 1, 0);
    // The output lags the input by the coding delay, so the lag is found first and the SNR then
    // compares aligned samples. The last argument, fs / 50, is 20 ms: 320 samples at 16000 Hz.
    const int delay = FindDelay(x, y);
    printf("delay %d samples, segmental SNR %.2f dB\n", delay, SegmentalSnr(x, y, delay, fs / 50));
    if (isac.redundant) {
      const std::vector<double> r = Channel(redundant.samples, 1, 0);
      auto level = [](const std::vector<double>& v) {
        double e = 0;
        for (double a : v) e += a * a;
        // Mean power in dB. The divisor is at least 1, so an empty vector does not divide by zero,
        // and the floor of 1e-9 keeps the logarithm finite: silence reads -90 dB.
        return 10 * std::log10(std::max(e / std::max<size_t>(v.size(), 1), 1e-9));
      };
      // The redundant signal is aligned with a delay of its own instead of reusing the primary's.
      printf("redundant copies: segmental SNR %.2f dB, level %.2f dB (primary %.2f dB)\n",
             SegmentalSnr(x, r, FindDelay(x, r), fs / 50), level(r), level(y));
    }
    const double duration = double(in.samples.size()) / fs;
    printf("encode+decode time: %.5f of real time\n", duration > 0 ? seconds / duration : 0.0);
    return 0;
  }

  std::unique_ptr<ToolCodec> coder;
  int frame_ms = 20;
  // Non-owning; it stays null for the other codecs and is used after the loop to read the count of
  // marked frames.
  IlbcCodec* ilbc = nullptr;
  if (codec == "pcmu" || codec == "pcma") {
    if (!need({8000}, 1)) return 1;
    coder = std::make_unique<G711Codec>(codec == "pcma");
  } else if (codec == "l16") {
    if (!need({8000, 16000, 32000}, 1)) return 1;
    coder = std::make_unique<L16Codec>();
  } else if (codec == "g722" || codec == "g722-56" || codec == "g722-48") {
    if (!need({16000}, 1)) return 1;
    coder = std::make_unique<G722Codec>(codec == "g722-56" ? 56000 : codec == "g722-48" ? 48000 : 64000);
  } else if (codec == "cn") {
    if (!need({8000, 16000, 32000}, 1)) return 1;
    return RunComfortNoise(in, out_path);
  } else if (codec == "speex8" || codec == "speex16" || codec == "speex32") {
    const int fs = codec == "speex8" ? 8000 : codec == "speex16" ? 16000 : 32000;
    if (!need({fs}, 1)) return 1;
    // Without --bitrate the default follows the sampling rate: 11000 bit/s at 8000 Hz, 22000 at
    // 16000 and 28000 at 32000.
    auto speex = std::make_unique<SpeexCodec>(fs, bitrate ? bitrate : fs == 8000 ? 11000 : fs == 16000 ? 22000 : 28000, dtx);
    // ok() is not part of ToolCodec, so it has to be asked before the object moves into the
    // base-class pointer.
    if (!speex->ok()) {
      fprintf(stderr, "codectool: cannot make the Speex codec\n");
      return 1;
    }
    coder = std::move(speex);
  } else if (codec == "celt" || codec == "celt-stereo") {
    const int channels = codec == "celt" ? 1 : 2;
    if (!need({32000}, channels)) return 1;
    auto celt = std::make_unique<CeltCodec>(channels, bitrate ? bitrate : 64000);
    if (!celt->ok()) {
      fprintf(stderr, "codectool: the CELT codec refuses %d bit/s\n", bitrate ? bitrate : 64000);
      return 1;
    }
    coder = std::move(celt);
  } else if (codec == "ilbc20" || codec == "ilbc30") {
    if (!need({8000}, 1)) return 1;
    const int mode = codec == "ilbc20" ? 20 : 30;
    auto block_codec = std::make_unique<IlbcCodec>(mode, bad_percent);
    if (!block_codec->ok()) {
      fprintf(stderr, "codectool: cannot make the iLBC codec\n");
      return 1;
    }
    // Taken before the move. Moving the unique_ptr hands over ownership but not the object's place
    // in memory, so the pointer holds as long as coder lives.
    ilbc = block_codec.get();
    frame_ms = mode * blocks;
    coder = std::move(block_codec);
  } else {
    // An unknown codec name is noticed only here, after the input was read, so an unreadable file
    // is reported first.
    return Usage();
  }

  // Counts values over all channels: 32 * 20 * 2 = 1280 for 20 ms of 32000 Hz stereo, and 8 * 90 =
  // 720 for three 30 ms blocks at 8000 Hz.
  const int frame = in_rate / 1000 * frame_ms * in.channels;  // one packet, interleaved
  // The division drops an incomplete last packet: 8050 samples in packets of 160 make 50 packets,
  // and the last 50 samples are not coded.
  const size_t frames = in.samples.size() / frame;
  Wav out{in.rate, in.channels, {}};
  out.samples.reserve(frames * frame);
  std::vector<uint8_t> packet(4096);
  std::vector<int16_t> decoded(4 * frame);
  // The minimum starts above any packet size so that the first packet sent replaces it; the report
  // prints 0 if none was sent.
  int min_bytes = 1 << 30, max_bytes = 0, sent = 0;
  long long total_bytes = 0;
  const auto started = std::chrono::steady_clock::now();
  for (size_t f = 0; f < frames; ++f) {
    // Each packet is decoded before the next is encoded, and both must go in order because the
    // codec states carry over.
    const int bytes = coder->Encode(in.samples.data() + f * frame, frame, packet.data());
    if (bytes < 0) {
      fprintf(stderr, "codectool: encoding packet %zu failed\n", f);
      return 1;
    }
    // Packets with nothing to send stay out of the size statistics.
    if (bytes > 0) {
      min_bytes = std::min(min_bytes, bytes);
      max_bytes = std::max(max_bytes, bytes);
      total_bytes += bytes;
      ++sent;
    }
    // Runs for an empty packet too, so the decoder fills the gap and the output keeps in step with
    // the input.
    const int samples = coder->Decode(packet.data(), bytes, decoded.data());
    if (samples < 0) {
      fprintf(stderr, "codectool: decoding packet %zu failed\n", f);
      return 1;
    }
    out.samples.insert(out.samples.end(), decoded.begin(), decoded.begin() + samples);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!WriteWav(out_path, out)) {
    fprintf(stderr, "codectool: cannot write %s\n", out_path.c_str());
    return 1;
  }

  // Length of the coded part only: 50 packets of 20 ms are 1 s, whatever tail was dropped.
  const double duration = double(frames) * frame_ms / 1000;
  printf("codec: %s, %d Hz, %d channel(s), %zu packets of %d ms, %d sent\n", codec.c_str(), in_rate,
         in.channels, frames, frame_ms, sent);
  if (ilbc != nullptr) printf("frames marked empty: %d\n", ilbc->marked());
  // The mean is taken over sent packets while the bit rate below uses the full duration. With 30
  // of 50 packets sent at 40 bytes each, the mean is 40.0 but the rate is 1200 * 8 / 1 s = 9600
  // bit/s.
  printf("bytes per packet: min %d mean %.1f max %d\n", sent ? min_bytes : 0,
         sent ? double(total_bytes) / sent : 0.0, max_bytes);
  printf("bit rate: %.0f bit/s", duration > 0 ? total_bytes * 8 / duration : 0.0);
  if (codec.rfind("speex", 0) == 0 && bitrate != 0) printf(" (asked for %d bit/s)", bitrate);
  printf("\n");
  long long clipped = 0;
  // Counts samples at either 16-bit limit over all channels, so an input that already reaches full
  // scale can add to it.
  for (int16_t s : out.samples) clipped += (s == 32767 || s == -32768);
  // Channels are measured apart, each with its own delay.
  for (int ch = 0; ch < in.channels; ++ch) {
    const std::vector<double> x = Channel(in.samples, in.channels, ch);
    const std::vector<double> y = Channel(out.samples, in.channels, ch);
    const int delay = FindDelay(x, y);
    double in_energy = 0, out_energy = 0;
    // The level printed below is output energy relative to input energy: equal energy gives 0 dB
    // and half the amplitude about -6 dB. If either side is silent the ratio has no logarithm, and
    // 0.0 is printed.
    for (double v : x) in_energy += v * v;
    for (double v : y) out_energy += v * v;
    printf("channel %d: delay %d samples, segmental SNR %.2f dB, level %.2f dB\n", ch, delay,
           SegmentalSnr(x, y, delay, in_rate / 50),
           in_energy > 0 && out_energy > 0 ? 10 * std::log10(out_energy / in_energy) : 0.0);
  }
  printf("clipped samples: %lld\n", clipped);
  // Coding time divided by audio length, so 0.05 s spent on 10 s of audio prints 0.00500.
  printf("encode+decode time: %.5f of real time\n", duration > 0 ? seconds / duration : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help that was asked for goes to standard output with status 0, unlike Usage(), which writes to
  // standard error and returns 2.
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  // Counts only as the sole argument; together with others, --jobs reaches RunOnce, which rejects
  // it as an unknown option.
  if (argc == 2 && strcmp(argv[1], "--jobs") == 0) {
    return vesk_testing::RunJobLines(argv[0], RunOnce);
  }
  return RunOnce(argc, argv);
}
