// vpktool: facts about the VP8 library on this machine.
//
//   vpktool caps   the processor's flags, the flags after "VPK_SIMD_CAPS"
//                  and "VPK_SIMD_CAPS_MASK", the processor count and the
//                  variant installed in each dispatch slot.
//   vpktool decode IN.ivf OUT.y4m [--threads N] [--postproc FLAGS LEVEL]
//                  [--conceal] [--fragments]
//                  decodes every frame and writes the shown pictures.
//   vpktool encode IN.y4m OUT.ivf [--kbps K] [--threads N] [--partitions P]
//                  [--speed S] [--resize]
//                  codes every picture with the video modules' settings
//                  (constant rate, frame dropping, one-second buffer) and
//                  prints index, key/inter, bytes, quantiser index and the
//                  token partitions of each frame.
//   vpktool roundtrip IN.y4m [the encode options] [--rate-checks]
//                  [--decoded OUT.y4m] [--postproc FLAGS LEVEL]
//                  codes and decodes every picture: index, key/inter, bytes,
//                  quantiser index, PSNR Y/U/V/all of the post-processed
//                  picture (0x403 at level 3 unless given) and "match" when
//                  it equals the encoder's preview made the same way and the
//                  last, golden and alt-ref buffers equal the encoder's;
//                  then the means, the bitrate against its target and the
//                  key and dropped frames.
//   vpktool pattern W H N OUT.y4m
//                  N frames of the synthetic moving pattern.
//   vpktool info IN.ivf
//                  one line per frame: index, bytes, key/inter, version,
//                  shown, size, token partitions, corrupted flag and the
//                  Y/U/V checksums of the picture shown.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <vector>

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_dispatch.h"
#include "vpk/decoder/vp8_decoder.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/testing/vp8_call_path_config.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"
#include "vpk/vpk_ivf.h"

namespace {

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: vpktool caps                         the processor's flags and each dispatch slot's variant\n"
    "       vpktool info IN.ivf                  a line per frame: bytes, kind, size, partitions, sums\n"
    "       vpktool pattern W H N OUT.y4m        N frames of the moving pattern, W, H to 4096, N to 10000\n"
    "       vpktool encode IN.y4m OUT.ivf [ENC]  codes every picture, a line per frame\n"
    "       vpktool roundtrip IN.y4m [ENC] [RT]  codes and decodes every picture: PSNR, references\n"
    "       vpktool decode IN.ivf OUT.y4m [DEC]  decodes every frame, writes the pictures shown\n"
    "       vpktool --help                       this text\n"
    "ENC, the encode options (defaults in parentheses):\n"
    "  --kbps K                  target bitrate, 1..100000 kbit/s (500)\n"
    "  --threads N               encoder threads, 1..64 (1)\n"
    "  --partitions P            token partitions, 1, 2, 4 or 8 (1)\n"
    "  --speed S                 speed setting, -16..16 (-6)\n"
    "  --resize                  allow spatial resizing\n"
    "RT, the roundtrip options:\n"
    "  --rate-checks             fail when the bitrate is more than 15 % off the target\n"
    "  --decoded OUT.y4m         write the decoded pictures\n"
    "  --postproc FLAGS LEVEL    post-processing, flags 0..2047 in decimal, level 0..16 (1027 3)\n"
    "DEC, the decode options:\n"
    "  --threads N               decoder threads\n"
    "  --postproc FLAGS LEVEL    post-processing flags (C form, 0x403 allowed) and level\n"
    "  --conceal                 error concealment\n"
    "  --fragments               fragment input: each frame, then the closing empty call\n";

// Builds the list by testing the six named bits in table order, so flags with MMX and SSE2 set
// give "mmx sse2". Bits without a table entry add nothing; a value made up of such bits alone
// reads "none", which is why Caps prints the hexadecimal value beside it.
std::string FlagNames(int flags) {
  static const struct {
    int bit;
    const char* name;
  } kNames[] = {{VP8_CPU_MMX, "mmx"},     {VP8_CPU_SSE, "sse"},     {VP8_CPU_SSE2, "sse2"},
                {VP8_CPU_SSE3, "sse3"},   {VP8_CPU_SSSE3, "ssse3"}, {VP8_CPU_SSE41, "sse41"}};
  std::string names;
  for (const auto& n : kNames) {
    if (flags & n.bit) {
      names += names.empty() ? "" : " ";
      names += n.name;
    }
  }
  return names.empty() ? "none" : names;
}

// Stands in for a null getenv result, which printf must not receive for %s. A variable that is set
// but empty prints as nothing, so the two cases stay distinguishable. The returned pointer belongs
// to the environment or is a literal, so callers must not free it.
const char* EnvText(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? "(unset)" : value;
}

int Caps() {
  int detected = vp8_cpu_detected_caps();
  printf("detected flags: 0x%02x (%s)\n", detected, FlagNames(detected).c_str());
  printf("VPK_SIMD_CAPS=%s VPK_SIMD_CAPS_MASK=%s\n", EnvText("VPK_SIMD_CAPS"),
         EnvText("VPK_SIMD_CAPS_MASK"));
  vp8_common* cm = new vp8_common();
  // The setup has to come before the prints below, which read the flags and the processor count
  // from this structure and the variant of each slot from the dispatch tables. The detected flags
  // above are read separately, so a difference between the two flag lines shows up in the output.
  vp8_machine_setup(cm);
  printf("flags in use: 0x%02x (%s)\n", cm->cpu_caps, FlagNames(cm->cpu_caps).c_str());
  printf("processors: %d\n", cm->processor_core_count);
  printf("slots: %d\n", static_cast<int>(VP8_DISPATCH_SLOT_COUNT));
  for (int s = 0; s < VP8_DISPATCH_SLOT_COUNT; ++s) {
    printf("  %-36s %s\n", vp8_dispatch_slot_name(s), vp8_dispatch_slot_variant(s));
  }
  delete cm;
  return 0;
}

// Files larger than this are refused rather than read.
constexpr long kMaxInputBytes = 1L << 30;

// Finds the size by seeking to the end, then reads the whole file into |out|. Any failure is
// reported here, so callers just return. On failure the contents of |out| are not to be used, as a
// short read leaves it resized but partly filled.
bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    fprintf(stderr, "cannot open %s\n", path);
    return false;
  }
  bool ok = fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? ftell(f) : -1;
  // The chain stops at the first failure, so ftell's -1 never reaches the resize. A file of
  // exactly 1073741824 bytes is still accepted; one byte more is refused before any memory is
  // taken for it.
  ok = ok && size >= 0 && size <= kMaxInputBytes && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    // An empty file counts as read. The fread is skipped because data() of an empty vector may be
    // null, and the header readers decide what to make of zero bytes.
    ok = size == 0 || fread(out->data(), 1, out->size(), f) == out->size();
  }
  fclose(f);
  if (!ok) fprintf(stderr, "cannot read %s\n", path);
  return ok;
}

// Both callers keep |file| alive for the whole run, because the frame pointers they get from
// vpk_ivf_next_frame are used while walking this buffer.
bool OpenIvf(const char* path, std::vector<uint8_t>* file, vpk_ivf_header* header) {
  if (!ReadFile(path, file)) return false;
  if (vpk_ivf_read_header(file->data(), file->size(), header) != 0) {
    fprintf(stderr, "%s: not an IVF file\n", path);
    return false;
  }
  return true;
}

// FNV-1a over the visible rows of a plane.
uint32_t PlaneChecksum(const uint8_t* plane, int stride, int width, int height) {
  uint32_t h = 2166136261u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Bytes between the width and the stride are left out, so the same picture held with a
      // different stride gives the same sum. The multiplication wraps modulo 2^32 by design, and
      // the row offset is computed in ptrdiff_t so that it cannot overflow an int.
      h = (h ^ plane[static_cast<ptrdiff_t>(y) * stride + x]) * 16777619u;
    }
  }
  return h;
}

// Lets unique_ptr release the decoder through its own remove function, on every return path of
// Info.
struct DecoderDeleter {
  void operator()(vp8_decoder* pbi) const { vp8_decoder_remove(pbi); }
};

// Drives the decoder directly rather than through the codec interface, as it prints fields of the
// decoder's internal state. A line is built from several printf calls: first what the frame tag
// says, then either the error or the decoded size and checksums.
int Info(const char* path) {
  std::vector<uint8_t> file;
  vpk_ivf_header header;
  if (!OpenIvf(path, &file, &header)) return 1;
  printf("%.4s %ux%u rate %u scale %u frames %u\n", header.fourcc, header.width, header.height,
         header.rate, header.scale, header.frame_count);
  vp8_decoder_config config;
  std::unique_ptr<vp8_decoder, DecoderDeleter> pbi(vp8_decoder_create(&config));
  if (pbi == nullptr) {
    fprintf(stderr, "cannot create a decoder\n");
    return 1;
  }
  // Frames start right after the file header. The offset is the position of the walk: it is passed
  // by address and must not be changed between calls.
  size_t offset = kIvfFileHeaderSize;
  const uint8_t* frame = nullptr;
  uint32_t size = 0;
  int64_t pts = 0;
  for (int index = 0;; ++index) {
    const int got = vpk_ivf_next_frame(file.data(), file.size(), &offset, &frame, &size, &pts);
    if (got == 0) return 0;
    if (got < 0) {
      printf("frame %d: truncated\n", index);
      return 1;
    }
    // A VP8 frame begins with a three-byte tag whose first byte holds the inverse key flag in bit
    // 0, the version in bits 1 to 3 and the show flag in bit 4. So 0x10 prints "key v0 shown" and
    // 0x11 "inter v0 shown". Shorter data has no full tag; the substitute 1 prints "inter v0
    // hidden" without reading the buffer.
    const int tag = size >= 3 ? frame[0] : 1;
    printf("%d %u %s v%d %s", index, size, (tag & 1) ? "inter" : "key", (tag >> 1) & 7,
           (tag & 0x10) ? "shown" : "hidden");
    // A refused frame ends its line with the decoder's status and, where there is one, the detail
    // text. The walk goes on, since the next frame's position comes from the container and not
    // from the decoder.
    if (vp8_decoder_receive(pbi.get(), size, frame, pts) != 0) {
      const vp8_error_info& e = pbi->common.error;
      printf(" error %d%s%s\n", e.status, e.has_detail ? " " : "", e.has_detail ? e.detail : "");
      continue;
    }
    const vp8_common& cm = pbi->common;
    const int corrupted = cm.frame_to_show != nullptr && cm.frame_to_show->corrupted;
    printf(" %dx%d partitions %d corrupted %d", cm.width, cm.height, pbi->token_partitions,
           corrupted);
    vp8_frame_buffer shown;
    int64_t ts = 0, end = 0;
    // Checksums appear only when the decoder hands out a picture, so a line without them is normal
    // for a hidden frame.
    if (vp8_decoder_get_frame(pbi.get(), &shown, &ts, &end, nullptr) == 0) {
      printf(" %08x %08x %08x",
             PlaneChecksum(shown.y_buffer, shown.y_stride, shown.y_width, shown.y_height),
             PlaneChecksum(shown.u_buffer, shown.uv_stride, shown.uv_width, shown.uv_height),
             PlaneChecksum(shown.v_buffer, shown.uv_stride, shown.uv_width, shown.uv_height));
    }
    printf("\n");
  }
}

// Parses the options before opening anything, so a bad one returns 2 without touching the files.
// The output is gathered in memory and written after the last frame; a truncated input still
// yields the pictures decoded up to that point, with exit status 1.
int Decode(int argc, char** argv) {
  const char* in = argv[2];
  const char* out_path = argv[3];
  vpk_dec_config config;
  int flags = 0;
  vpk_postproc_config postproc;
  bool set_postproc = false;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      config.threads = static_cast<unsigned>(atoi(argv[++i]));
    } else if (strcmp(argv[i], "--postproc") == 0 && i + 2 < argc) {
      // Base 0 accepts C notation, so "0x403" and "1027" mean the same here. The round trip's
      // --postproc goes through ParseNumber, which takes decimal digits only.
      postproc.post_proc_flag = static_cast<int>(strtol(argv[++i], nullptr, 0));
      postproc.deblocking_level = atoi(argv[++i]);
      set_postproc = true;
      flags |= VPK_INIT_POSTPROC;
    } else if (strcmp(argv[i], "--conceal") == 0) {
      flags |= VPK_INIT_ERROR_CONCEALMENT;
    } else if (strcmp(argv[i], "--fragments") == 0) {
      flags |= VPK_INIT_INPUT_FRAGMENTS;
    } else {
      fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<uint8_t> file;
  vpk_ivf_header header;
  if (!OpenIvf(in, &file, &header)) return 1;
  vpk_codec_context ctx;
  if (vpk_codec_dec_init_ver(&ctx, vpk_codec_vp8_dx(), &config, flags,
                             VPK_DECODER_ABI_VERSION) != VPK_STATUS_OK) {
    fprintf(stderr, "decoder init failed: status %d\n", ctx.err);
    return 1;
  }
  // The control needs an initialised context, and the VPK_INIT_POSTPROC flag was already set
  // together with set_postproc, so the two always go together.
  if (set_postproc) vpk_codec_control_(&ctx, VP8_CTRL_SET_POSTPROC, &postproc);
  std::vector<uint8_t> out;
  vpk_y4m_header y4m;
  // A frame rate the Y4M reader would refuse becomes 30 a second.
  if (header.rate >= 1 && header.rate <= 1000000 && header.scale >= 1 && header.scale <= 100000) {
    y4m.rate = static_cast<int>(header.rate);
    y4m.scale = static_cast<int>(header.scale);
  }
  bool header_written = false;
  int status = 0;
  size_t offset = kIvfFileHeaderSize;
  const uint8_t* frame = nullptr;
  uint32_t size = 0;
  int64_t pts = 0;
  int shown = 0;
  for (int index = 0;; ++index) {
    const int got = vpk_ivf_next_frame(file.data(), file.size(), &offset, &frame, &size, &pts);
    if (got == 0) break;
    if (got < 0) {
      fprintf(stderr, "frame %d: truncated\n", index);
      status = 1;
      break;
    }
    int res = vpk_codec_decode(&ctx, frame, size, nullptr, 0);
    // In fragment mode the decoder cannot tell from the data that a frame is complete; the call
    // with null and size 0 closes it. It is made only after the first call succeeded, so |res|
    // holds the status of whichever call failed.
    if (res == VPK_STATUS_OK && (flags & VPK_INIT_INPUT_FRAGMENTS)) {
      res = vpk_codec_decode(&ctx, nullptr, 0, nullptr, 0);
    }
    if (res != VPK_STATUS_OK) {
      const char* detail = ctx.priv != nullptr ? ctx.priv->err_detail : nullptr;
      fprintf(stderr, "frame %d: status %d%s%s\n", index, res, detail ? " " : "",
              detail ? detail : "");
      continue;
    }
    vpk_codec_iter iter = nullptr;
    while (const vpk_img* img = vpk_codec_get_frame(&ctx, &iter)) {
      // The size comes from the first picture decoded, not from the IVF header. If no picture is
      // ever shown, no header is written either and the output file is empty.
      if (!header_written) {
        y4m.width = static_cast<int>(img->d_w);
        y4m.height = static_cast<int>(img->d_h);
        vpk_y4m_write_header(y4m, &out);
        header_written = true;
      }
      // A Y4M stream states its size once, in the header, so a picture of another size cannot be
      // added to it. It is reported and left out of the count, and the decoding goes on.
      if (static_cast<int>(img->d_w) != y4m.width || static_cast<int>(img->d_h) != y4m.height) {
        fprintf(stderr, "frame %d: size changed, not written\n", index);
        continue;
      }
      const uint8_t* const planes[3] = {img->planes[0], img->planes[1], img->planes[2]};
      vpk_y4m_write_frame(y4m, planes, img->stride, &out);
      ++shown;
    }
  }
  vpk_codec_destroy(&ctx);
  FILE* f = fopen(out_path, "wb");
  if (f == nullptr || fwrite(out.data(), 1, out.size(), f) != out.size()) {
    fprintf(stderr, "cannot write %s\n", out_path);
    if (f != nullptr) fclose(f);
    return 1;
  }
  fclose(f);
  printf("%d pictures written\n", shown);
  return status;
}

// The result of fclose counts too, because buffered data may reach the disk only then and a full
// disk would show up there. The close comes first in the condition so that it also runs after a
// failed fwrite.
bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) {
    fprintf(stderr, "cannot open %s\n", path);
    return false;
  }
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0 || !ok) {
    fprintf(stderr, "cannot write %s\n", path);
    return false;
  }
  return true;
}

constexpr int kMaxPatternSide = 4096;
constexpr int kMaxPatternFrames = 10000;

// Reading argv[4] here is covered by main, which requires at least five arguments. The output path
// argv[5] is used only after the argc check below. Text that is not a number becomes 0 through
// atoi and falls to the lower bounds.
int Pattern(int argc, char** argv) {
  const int w = atoi(argv[2]);
  const int h = atoi(argv[3]);
  const int n = atoi(argv[4]);
  if (argc != 6 || w < 1 || h < 1 || w > kMaxPatternSide || h > kMaxPatternSide || n < 1 ||
      n > kMaxPatternFrames) {
    fprintf(stderr, "pattern: W and H 1..%d, N 1..%d\n", kMaxPatternSide, kMaxPatternFrames);
    return 2;
  }
  vpk_y4m_header y4m;
  y4m.width = w;
  y4m.height = h;
  std::vector<uint8_t> out;
  vpk_y4m_write_header(y4m, &out);
  std::vector<uint8_t> planes;
  // Chroma sides round up, so odd sizes keep their last column and row. For 5 x 3 the luma takes
  // 15 bytes and each chroma plane 3 x 2 = 6, which puts U at byte 15 and V at byte 21.
  const int cw = (w + 1) / 2;
  for (int i = 0; i < n; ++i) {
    vp8_test_pattern_frame(w, h, i, &planes);
    const uint8_t* p[3] = {planes.data(), planes.data() + static_cast<size_t>(w) * h,
                           planes.data() + static_cast<size_t>(w) * h +
                               static_cast<size_t>(cw) * ((h + 1) / 2)};
    const int strides[3] = {w, cw, cw};
    vpk_y4m_write_frame(y4m, p, strides, &out);
  }
  return WriteFile(argv[5], out) ? 0 : 1;
}

// Whole-number option value in [lo, hi], or false.
bool ParseNumber(const char* text, long lo, long hi, long* value) {
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  // errno catches values too large for a long, end == text catches text without digits, and the
  // '\0' test catches trailing characters: "12x" is refused, and so is "0x403", where base 10
  // stops at the x. |value| is written only on success.
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// The defaults apply to any option not given; ParseEncodeOptions overwrites single fields. Keep
// them in step with the values in parentheses in the usage text.
struct EncodeOptions {
  unsigned kbps = 500;
  unsigned threads = 1;
  int partitions = 1;
  int speed = -6;
  bool resize = false;
  bool rate_checks = false;      // roundtrip: fail when off the target by more than 15 %
  const char* decoded = nullptr;  // roundtrip: the decoded pictures as Y4M
  // roundtrip: the decoder's post-processing (the video modules' choice)
  // and the same for the encoder's preview it is compared with.
  int postproc_flags = 0x403;
  int postproc_level = 3;
};

// Each branch tests the name, the presence of a value and its range together, so a known option
// with a bad value falls through to the same message as an unknown one. Options with a value reach
// the ++i at the loop's end, which skips that value; plain switches use continue to avoid it. With
// |roundtrip| false the three round-trip options are refused.
bool ParseEncodeOptions(int argc, char** argv, int first, bool roundtrip, EncodeOptions* o) {
  for (int i = first; i < argc; ++i) {
    const char* name = argv[i];
    const bool has_value = i + 1 < argc;
    long v = 0;
    if (strcmp(name, "--kbps") == 0 && has_value && ParseNumber(argv[i + 1], 1, 100000, &v)) {
      o->kbps = static_cast<unsigned>(v);
    } else if (strcmp(name, "--threads") == 0 && has_value &&
               ParseNumber(argv[i + 1], 1, 64, &v)) {
      o->threads = static_cast<unsigned>(v);
    } else if (strcmp(name, "--partitions") == 0 && has_value &&
               ParseNumber(argv[i + 1], 1, 8, &v) && (v & (v - 1)) == 0) {
      o->partitions = static_cast<int>(v);
    } else if (strcmp(name, "--speed") == 0 && has_value &&
               ParseNumber(argv[i + 1], -16, 16, &v)) {
      o->speed = static_cast<int>(v);
    } else if (strcmp(name, "--resize") == 0) {
      o->resize = true;
      continue;
    } else if (roundtrip && strcmp(name, "--rate-checks") == 0) {
      o->rate_checks = true;
      continue;
    } else if (roundtrip && strcmp(name, "--decoded") == 0 && has_value) {
      o->decoded = argv[i + 1];
    } else if (roundtrip && strcmp(name, "--postproc") == 0 && i + 2 < argc &&
               ParseNumber(argv[i + 1], 0, 0x7ff, &v)) {
      o->postproc_flags = static_cast<int>(v);
      // The level is checked inside the branch so that it gets its own message. The flags are
      // already stored by then, which does no harm because the false return ends the run.
      if (!ParseNumber(argv[i + 2], 0, 16, &v)) {
        fprintf(stderr, "bad --postproc level %s (0..16)\n", argv[i + 2]);
        return false;
      }
      o->postproc_level = static_cast<int>(v);
      // This option takes two values: one step here, one at the end of the loop body and one in
      // the for statement bring i past the name, the flags and the level.
      ++i;
    } else {
      fprintf(stderr,
              "bad option %s (--kbps 1..100000, --threads 1..64, --partitions 1/2/4/8, "
              "--speed -16..16, --resize%s)\n",
              name,
              roundtrip ? ", --rate-checks, --decoded OUT.y4m, --postproc FLAGS LEVEL" : "");
      return false;
    }
    ++i;
  }
  return true;
}

// The video modules' VP8 settings: constant rate with frame dropping,
// quantisers 8..56, a one-second buffer, key frames only when needed, no
// look-ahead, the 90 kHz RTP clock, a fixed speed, and each token
// partition handed out as its own packet.
constexpr int kClock = 90000;
constexpr unsigned kStaticThreshold = 800;

// Destroys what the context holds but does not free the context object, which is a member of
// EncodeRun or a local of Roundtrip. The default deleter would call delete on memory that never
// came from new.
struct ContextDeleter {
  void operator()(vpk_codec_context* ctx) const { vpk_codec_destroy(ctx); }
};
using ContextPtr = std::unique_ptr<vpk_codec_context, ContextDeleter>;

// Layers the settings: library defaults, then the video modules' configuration, then the command
// line. The overrides must stay after vp8_call_path_config so that it cannot replace them. The
// speed, threshold and partition settings are controls and need the encoder to be initialised
// first.
bool OpenEncoder(const vpk_y4m_header& y4m, const EncodeOptions& o, vpk_codec_context* ctx) {
  vpk_enc_config cfg;
  if (vpk_codec_enc_config_default(vpk_codec_vp8_cx(), &cfg, 0) != VPK_STATUS_OK) return false;
  vp8_call_path_config(&cfg, static_cast<unsigned>(y4m.width),
                       static_cast<unsigned>(y4m.height), o.kbps);
  // The same clock as Source::Time, whose ticks Step passes to the encoder as time stamps and
  // durations. If one changes, the other must follow, or the rate control works with wrong frame
  // times.
  cfg.g_timebase = {1, kClock};
  cfg.g_threads = o.threads;
  cfg.rc_resize_allowed = o.resize ? 1 : 0;
  if (vpk_codec_enc_init_ver(ctx, vpk_codec_vp8_cx(), &cfg, VPK_INIT_OUTPUT_PARTITION,
                             VPK_ENCODER_ABI_VERSION) != VPK_STATUS_OK) {
    fprintf(stderr, "encoder init failed: %s\n", ctx->err_detail ? ctx->err_detail : "");
    return false;
  }
  int speed = o.speed;
  unsigned threshold = kStaticThreshold;
  // The control takes the base-2 logarithm of the partition count: 1, 2, 4 and 8 become 0, 1, 2
  // and 3. The option parser has already refused other counts.
  int partitions = o.partitions == 1 ? 0 : o.partitions == 2 ? 1 : o.partitions == 4 ? 2 : 3;
  return vpk_codec_control_(ctx, VP8_CTRL_SET_CPU_USED, &speed) == VPK_STATUS_OK &&
         vpk_codec_control_(ctx, VP8_CTRL_SET_STATIC_THRESHOLD, &threshold) == VPK_STATUS_OK &&
         vpk_codec_control_(ctx, VP8_CTRL_SET_TOKEN_PARTITIONS, &partitions) == VPK_STATUS_OK;
}

// One coded frame: the packets of its partitions joined.
struct CodedFrame {
  std::vector<uint8_t> bytes;
  int flags = 0;
  int packets = 0;
  bool layout_ok = true;  // partition ids 0..n, the fragment flag on all but the last
};

// Gathers the packets first and joins them in a second pass, because checking the fragment flag
// needs to know which packet is last. The bytes are copied, so the frame stays valid after the
// next encode call. A dropped picture yields no frame packets and leaves |bytes| empty, the sign
// both callers test for.
void CollectFrame(vpk_codec_context* ctx, CodedFrame* frame) {
  *frame = CodedFrame();
  vpk_codec_iter iter = nullptr;
  std::vector<const vpk_enc_packet*> parts;
  while (const vpk_enc_packet* pkt = vpk_codec_get_cx_data(ctx, &iter)) {
    if (pkt->kind == VPK_PKT_FRAME) parts.push_back(pkt);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& f = parts[i]->data.frame;
    const bool last = i + 1 == parts.size();
    // Three packets are in order when their ids are 0, 1, 2 and the fragment flag is set, set,
    // clear. The comparison with |last| is true in both bad cases: a last packet with the flag and
    // an earlier one without it.
    if (f.partition_id != static_cast<int>(i) || ((f.flags & VPK_FRAME_FRAGMENT) != 0) == last) {
      frame->layout_ok = false;
    }
    const uint8_t* at = static_cast<const uint8_t*>(f.buf);
    frame->bytes.insert(frame->bytes.end(), at, at + f.sz);
    // The fragment flag describes a packet and means nothing for the joined frame, so it is masked
    // out; what remains, such as the key flag, is combined over the packets.
    frame->flags |= f.flags & ~VPK_FRAME_FRAGMENT;
  }
  frame->packets = static_cast<int>(parts.size());
}

vpk_img WrapPlanes(const vpk_y4m_header& y4m, std::vector<uint8_t>* planes) {
  return vp8_test_wrap_i420(static_cast<unsigned>(y4m.width), static_cast<unsigned>(y4m.height),
                            planes->data());
}

// The input file and its frames, with the 90 kHz time of each.
struct Source {
  std::vector<uint8_t> file;
  vpk_y4m_header y4m;
  // Set past the stream header by Open and then moved along by Next, so Open must succeed before
  // the first Next.
  size_t offset = 0;
  std::vector<uint8_t> planes;
  // Next does not advance this; the loops in Encode and Roundtrip do, after a picture is dealt
  // with. Messages, time stamps and output lines therefore use the same number, dropped pictures
  // are counted, and at the end of the input it equals the number of pictures read.
  int index = 0;

  bool Open(const char* path) {
    if (!ReadFile(path, &file)) return false;
    if (vpk_y4m_read_header(file.data(), file.size(), &y4m, &offset) != 0) {
      fprintf(stderr, "%s: not a Y4M file this tool reads (4:2:0, sizes 1..16383)\n", path);
      return false;
    }
    // Every frame needs a whole tick of the 90 kHz clock.
    if (y4m.rate > static_cast<int64_t>(kClock) * y4m.scale) {
      fprintf(stderr, "%s: frame rate %d:%d above %d a second\n", path, y4m.rate, y4m.scale,
              kClock);
      return false;
    }
    return true;
  }
  // 1 with the next frame's planes, 0 at the end, -1 (said) for a bad one.
  int Next() {
    const int got = vpk_y4m_next_frame(file.data(), file.size(), y4m, &offset, &planes);
    if (got < 0) fprintf(stderr, "frame %d: truncated or malformed, stopping\n", index);
    return got;
  }
  int64_t Time(int i) const {
    // Computed from the index rather than by adding up durations, so rounding never accumulates.
    // At 30:1 the step is 3000 ticks. At 24000:1001 it is 3753.75, giving times 0, 3753, 7507 and
    // durations 3753, 3754. The product is formed in 64 bits, and Open's rate limit keeps each
    // duration at one tick or more.
    return static_cast<int64_t>(i) * kClock * y4m.scale / y4m.rate;
  }
  double Seconds(int frames) const {
    return static_cast<double>(frames) * y4m.scale / y4m.rate;
  }
};

// The options, the input and the encoder of an encode or round-trip run.
struct EncodeRun {
  EncodeOptions o;
  Source src;
  vpk_codec_context enc_ctx;
  // Points at the member declared just above, so that order must stay, and an EncodeRun must not
  // be moved. Members are destroyed in reverse order, which closes the encoder while the context
  // and the source still exist. The deleter also runs when Start fails before the encoder is
  // opened.
  ContextPtr enc{&enc_ctx};
  vpk_img img;

  // 0, or the tool's exit status.
  int Start(int argc, char** argv, int first, bool roundtrip) {
    if (!ParseEncodeOptions(argc, argv, first, roundtrip, &o)) return 2;
    if (!src.Open(argv[2]) || !OpenEncoder(src.y4m, o, enc.get())) return 1;
    return 0;
  }
  // Codes the next picture (|img|) into |frame| (empty when dropped): 1,
  // 0 at the end of the input, -1 (said) for a bad frame or an encode error.
  int Step(CodedFrame* frame) {
    const int got = src.Next();
    if (got <= 0) return got;
    const int i = src.index;
    // Wrapped anew for every picture, because Next is handed the vector and may reallocate it.
    // Roundtrip reads |img| after Step as the original to measure against, so it is valid until
    // the next Step.
    img = WrapPlanes(src.y4m, &src.planes);
    // The duration is the distance to the next picture's time, so consecutive pictures meet
    // without gap or overlap even when the times are rounded.
    const int res = vpk_codec_encode(enc.get(), &img, src.Time(i),
                                     static_cast<unsigned long>(src.Time(i + 1) - src.Time(i)), 0, 0);
    if (res != VPK_STATUS_OK) {
      fprintf(stderr, "frame %d: encode status %d %s\n", i, res,
              enc->err_detail ? enc->err_detail : "");
      return -1;
    }
    CollectFrame(enc.get(), frame);
    return 1;
  }
  // Reports the frame coded last, so it has to be asked before the next Step. Callers skip it for
  // dropped pictures.
  int LastQ() {
    int q = 0;
    vpk_codec_control_(enc.get(), VP8_CTRL_GET_LAST_Q, &q);
    return q;
  }
};

int Encode(int argc, char** argv) {
  EncodeRun run;
  if (const int status = run.Start(argc, argv, 4, false); status != 0) return status;
  const Source& src = run.src;
  vpk_ivf_header ivf;
  ivf.width = static_cast<uint16_t>(src.y4m.width);
  ivf.height = static_cast<uint16_t>(src.y4m.height);
  ivf.rate = static_cast<uint32_t>(src.y4m.rate);
  ivf.scale = static_cast<uint32_t>(src.y4m.scale);
  std::vector<uint8_t> out;
  // The frame count is not yet known, so the header goes out first and bytes 24 to 27 are
  // overwritten after the loop, low byte first: 300 frames become 2C 01 00 00.
  vpk_ivf_write_header(ivf, &out);
  CodedFrame frame;
  int status = 0;
  for (;; ++run.src.index) {
    const int got = run.Step(&frame);
    if (got <= 0) {
      status = got < 0 ? 1 : 0;
      break;
    }
    const int i = src.index;
    if (frame.bytes.empty()) {
      printf("%d dropped\n", i);
      // A dropped picture writes nothing, but the loop still advances the index. As the index is
      // the IVF time stamp, the gap remains visible: with picture 2 dropped the stamps run 0, 1,
      // 3.
      continue;
    }
    const int q = run.LastQ();
    vpk_ivf_write_frame(frame.bytes.data(), static_cast<uint32_t>(frame.bytes.size()), i, &out);
    ++ivf.frame_count;
    // The first packet carries the frame header and modes rather than tokens, so the token
    // partitions are one fewer than the packets: five packets mean four partitions.
    printf("%d %s %zu q %d partitions %d%s\n", i, (frame.flags & VPK_FRAME_KEY) ? "key" : "inter",
           frame.bytes.size(), q, frame.packets - 1, frame.layout_ok ? "" : " bad-layout");
    if (!frame.layout_ok) status = 1;
  }
  // The frame count in the header.
  for (int b = 0; b < 4; ++b) out[24 + b] = static_cast<uint8_t>(ivf.frame_count >> (8 * b));
  // Also reached after an encode error or a malformed picture, so the frames coded before the stop
  // are kept in the file.
  return WriteFile(argv[3], out) ? status : 1;
}

// Sum of squared differences of two planes.
uint64_t PlaneSse(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int width,
                  int height) {
  // Needs 64 bits: one difference squared is at most 65025 and fits an int, but a 4096 x 4096
  // plane can add up to about 1.09e12.
  uint64_t sse = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int d = a[static_cast<ptrdiff_t>(y) * a_stride + x] -
                    b[static_cast<ptrdiff_t>(y) * b_stride + x];
      sse += static_cast<uint64_t>(d * d);
    }
  }
  return sse;
}

// 10 log10(255² samples / sse); 99 for identical planes.
double Psnr(uint64_t sse, double samples) {
  // Avoids the division by zero. The 99 also enters the means, so planes reproduced exactly raise
  // them by a finite amount.
  if (sse == 0) return 99.0;
  return 10.0 * log10(255.0 * 255.0 * samples / static_cast<double>(sse));
}

// Compares row by row, since the two images may have different strides and the bytes past the
// visible width are not part of the picture. Both images must hold at least w x h samples. Chroma
// sizes round up: 175 x 143 is compared as 88 x 72.
bool SameImages(const vpk_img& a, const vpk_img& b, unsigned w, unsigned h) {
  for (int p = 0; p < 3; ++p) {
    const unsigned pw = p == 0 ? w : (w + 1) / 2;
    const unsigned ph = p == 0 ? h : (h + 1) / 2;
    for (unsigned r = 0; r < ph; ++r) {
      if (memcmp(a.planes[p] + static_cast<ptrdiff_t>(r) * a.stride[p],
                 b.planes[p] + static_cast<ptrdiff_t>(r) * b.stride[p], pw) != 0) {
        return false;
      }
    }
  }
  return true;
}

// Reference images of whole macroblocks for control 2 on both sides.
struct References {
  unsigned w = 0;
  unsigned h = 0;
  vpk_ref_frame enc[3];
  vpk_ref_frame dec[3];
  ~References() { Free(); }
  void Free() {
    for (int i = 0; i < 3; ++i) {
      vpk_img_free(&enc[i].img);
      vpk_img_free(&dec[i].img);
    }
  }
  // Allocates on the first picture and again when the coded size changes, as it can with --resize;
  // otherwise the six images are reused. The previous ones are freed first, because the allocation
  // writes over the same structures.
  bool Fit(unsigned width, unsigned height) {
    if (width == w && height == h) return true;
    Free();
    w = width;
    h = height;
    const int selectors[3] = {VP8_REF_LAST, VP8_REF_GOLDEN, VP8_REF_ALTREF};
    for (int i = 0; i < 3; ++i) {
      enc[i].frame_type = dec[i].frame_type = selectors[i];
      // The sides round up to whole macroblocks, as the codec keeps its buffers: 180 x 144 needs
      // 192 x 144. Match still compares only the visible w x h part.
      if (vpk_img_alloc(&enc[i].img, VPK_IMG_I420, (w + 15) & ~15u, (h + 15) & ~15u, 16) ==
              nullptr ||
          vpk_img_alloc(&dec[i].img, VPK_IMG_I420, (w + 15) & ~15u, (h + 15) & ~15u, 16) ==
              nullptr) {
        return false;
      }
    }
    return true;
  }
  // Whether the three buffers agree on both sides.
  bool Match(vpk_codec_context* encoder, vpk_codec_context* decoder) {
    // Requires a successful Fit for the current size, since the controls copy into the images
    // allocated there. The first refused control or differing buffer ends the comparison.
    for (int i = 0; i < 3; ++i) {
      if (vpk_codec_control_(encoder, VP8_CTRL_COPY_REFERENCE, &enc[i]) != VPK_STATUS_OK ||
          vpk_codec_control_(decoder, VP8_CTRL_COPY_REFERENCE, &dec[i]) != VPK_STATUS_OK ||
          !SameImages(enc[i].img, dec[i].img, w, h)) {
        return false;
      }
    }
    return true;
  }
};

int Roundtrip(int argc, char** argv) {
  EncodeRun run;
  if (const int status = run.Start(argc, argv, 3, true); status != 0) return status;
  const EncodeOptions& o = run.o;
  const Source& src = run.src;
  vpk_codec_context* enc = run.enc.get();
  const vpk_img& img = run.img;
  vpk_codec_context dec_ctx;
  vpk_dec_config dec_cfg;
  // Flags of 0 open the decoder without the post-processor. The settings are then still sent to
  // both sides below, because the preview and the decoded picture are comparable only when made
  // the same way.
  const int dec_flags = o.postproc_flags != 0 ? VPK_INIT_POSTPROC : 0;
  if (vpk_codec_dec_init_ver(&dec_ctx, vpk_codec_vp8_dx(), &dec_cfg, dec_flags,
                             VPK_DECODER_ABI_VERSION) != VPK_STATUS_OK) {
    fprintf(stderr, "decoder init failed\n");
    return 1;
  }
  // Takes ownership only once the init has succeeded, so later returns destroy the decoder.
  ContextPtr dec(&dec_ctx);
  vpk_postproc_config postproc;
  postproc.post_proc_flag = o.postproc_flags;
  postproc.deblocking_level = o.postproc_level;
  if (vpk_codec_control_(dec.get(), VP8_CTRL_SET_POSTPROC, &postproc) != VPK_STATUS_OK ||
      vpk_codec_control_(enc, VP8_CTRL_SET_POSTPROC, &postproc) != VPK_STATUS_OK) {
    fprintf(stderr, "post-processing settings refused\n");
    return 1;
  }
  std::vector<uint8_t> decoded;
  if (o.decoded != nullptr) vpk_y4m_write_header(src.y4m, &decoded);
  References refs;
  CodedFrame frame;
  const int w = src.y4m.width;
  const int h = src.y4m.height;
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  double psnr_sum[4] = {};
  int measured = 0, matched = 0, coded = 0, keys = 0, dropped = 0, failures = 0;
  size_t total_bytes = 0;
  for (;; ++run.src.index) {
    const int got = run.Step(&frame);
    // Ends at once, without the summary and without writing the --decoded file.
    if (got < 0) return 1;
    if (got == 0) break;
    const int i = src.index;
    if (frame.bytes.empty()) {
      printf("%d dropped\n", i);
      ++dropped;
      // The decoder receives nothing for a dropped picture, and the picture stays out of the PSNR
      // means. It still counts towards the duration used for the bitrate.
      continue;
    }
    ++coded;
    total_bytes += frame.bytes.size();
    const bool key = (frame.flags & VPK_FRAME_KEY) != 0;
    keys += key ? 1 : 0;
    printf("%d %s %zu q %d", i, key ? "key" : "inter", frame.bytes.size(), run.LastQ());
    // The joined partitions go in as one complete frame, since this decoder was opened without
    // fragment input.
    const int dres = vpk_codec_decode(dec.get(), frame.bytes.data(),
                                      static_cast<unsigned>(frame.bytes.size()), nullptr, 0);
    vpk_codec_iter iter = nullptr;
    const vpk_img* shown = dres == VPK_STATUS_OK ? vpk_codec_get_frame(dec.get(), &iter) : nullptr;
    // Covers both a decode error and a successful call that gives no picture; the latter prints
    // status 0 and counts as a failure too.
    if (shown == nullptr) {
      printf(" decode status %d\n", dres);
      ++failures;
      continue;
    }
    // With --resize the encoder may code a smaller picture, which cannot be measured sample by
    // sample against the source. Such a frame prints its size, stays out of the means and out of
    // the --decoded file, but is still checked against the preview below.
    if (static_cast<int>(shown->d_w) == w && static_cast<int>(shown->d_h) == h) {
      const uint64_t sse[3] = {
          PlaneSse(img.planes[0], img.stride[0], shown->planes[0], shown->stride[0], w, h),
          PlaneSse(img.planes[1], img.stride[1], shown->planes[1], shown->stride[1], cw, ch),
          PlaneSse(img.planes[2], img.stride[2], shown->planes[2], shown->stride[2], cw, ch)};
      const double samples[3] = {static_cast<double>(w) * h, static_cast<double>(cw) * ch,
                                 static_cast<double>(cw) * ch};
      // The fourth value pools errors and samples of the three planes instead of averaging three
      // decibel figures, so with even sides luma carries two thirds of the weight.
      const double psnr[4] = {Psnr(sse[0], samples[0]), Psnr(sse[1], samples[1]),
                              Psnr(sse[2], samples[2]),
                              Psnr(sse[0] + sse[1] + sse[2], samples[0] + samples[1] + samples[2])};
      printf(" psnr %.3f %.3f %.3f %.3f", psnr[0], psnr[1], psnr[2], psnr[3]);
      for (int k = 0; k < 4; ++k) psnr_sum[k] += psnr[k];
      ++measured;
      if (o.decoded != nullptr) {
        const uint8_t* const planes[3] = {shown->planes[0], shown->planes[1], shown->planes[2]};
        vpk_y4m_write_frame(src.y4m, planes, shown->stride, &decoded);
      }
    } else {
      printf(" scaled %ux%u", shown->d_w, shown->d_h);
    }
    const vpk_img* preview = vpk_codec_get_preview_frame(enc);
    // The order matters: sizes are compared before SameImages reads both pictures with one size,
    // and Fit prepares the images that Match copies the references into. Comparing the references
    // as well catches a drift that does not show in this picture but would appear in later ones.
    const bool match = preview != nullptr && preview->d_w == shown->d_w &&
                       preview->d_h == shown->d_h &&
                       SameImages(*preview, *shown, shown->d_w, shown->d_h) &&
                       refs.Fit(shown->d_w, shown->d_h) && refs.Match(enc, dec.get());
    printf("%s\n", match ? " match" : " MISMATCH");
    if (match) {
      ++matched;
    } else {
      ++failures;
    }
    // Counted apart from the match, so one frame can add two failures.
    if (!frame.layout_ok) {
      printf("%d: partition packets out of order or flagged wrongly\n", i);
      ++failures;
    }
  }
  const int frames = src.index;
  const double seconds = src.Seconds(frames);
  // Uses the duration of the whole input, dropped pictures included. For 300 pictures at 30 a
  // second, 625000 bytes give 5000000 bits over 10 seconds, or 500.0 kbit/s. Empty input has no
  // duration and reports 0.
  const double kbps = seconds > 0 ? total_bytes * 8.0 / seconds / 1000.0 : 0;
  if (measured > 0) {
    printf("mean psnr %.3f %.3f %.3f %.3f\n", psnr_sum[0] / measured, psnr_sum[1] / measured,
           psnr_sum[2] / measured, psnr_sum[3] / measured);
  }
  printf("kbps %.1f target %u\n", kbps, o.kbps);
  printf("frames %d coded %d matched %d key %d dropped %d\n", frames, coded, matched, keys, dropped);
  if (o.decoded != nullptr && !WriteFile(o.decoded, decoded)) return 1;
  // For the default target of 500 the accepted range is 425 to 575 kbit/s. Without --rate-checks
  // the bitrate is printed but cannot fail the run.
  if (o.rate_checks && (kbps < o.kbps * 0.85 || kbps > o.kbps * 1.15)) {
    printf("bitrate %.1f kbit/s is more than 15%% off the target %u\n", kbps, o.kbps);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
}  // namespace

// The argc tests guard the argv entries each command reads without checking again, so they must
// grow with any new fixed argument. Commands with options accept more arguments and refuse unknown
// ones themselves. The exit status is 2 for bad arguments and 1 for a run that failed.
int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "caps") == 0) {
    return Caps();
  }
  if (argc >= 4 && strcmp(argv[1], "encode") == 0) {
    return Encode(argc, argv);
  }
  if (argc >= 3 && strcmp(argv[1], "roundtrip") == 0) {
    return Roundtrip(argc, argv);
  }
  if (argc >= 5 && strcmp(argv[1], "pattern") == 0) {
    return Pattern(argc, argv);
  }
  if (argc == 3 && strcmp(argv[1], "info") == 0) {
    return Info(argv[2]);
  }
  if (argc >= 4 && strcmp(argv[1], "decode") == 0) {
    return Decode(argc, argv);
  }
  fputs(kUsage, stderr);
  return 2;
}
