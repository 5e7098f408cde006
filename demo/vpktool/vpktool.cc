// vpktool: facts about the VP8 library on this machine.
//
//   vpktool caps   the processor's flags, the flags after "VPK_SIMD_CAPS"
//                  and "VPK_SIMD_CAPS_MASK", the processor count and the
//                  variant installed in each dispatch slot.
//   vpktool decode IN.ivf OUT.y4m [--threads N] [--postproc FLAGS LEVEL]
//                  [--conceal] [--fragments]
//                  decodes every frame and writes the shown pictures.
//   vpktool fixedq IN.y4m [--q Q] [--partitions P] [--speed S] [--noise N]
//                  codes a key frame and inter frames at one quantiser and
//                  decodes each one: index, key/inter, bytes, PSNR Y/U/V
//                  and "match" when the decoded picture and the last,
//                  golden and alt-ref buffers equal the encoder's.
//   vpktool pattern W H N OUT.y4m
//                  N frames of the synthetic moving pattern.
//   vpktool info IN.ivf
//                  one line per frame: index, bytes, key/inter, version,
//                  shown, size, token partitions, corrupted flag and the
//                  Y/U/V checksums of the picture shown.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <vector>

#include "vpk/testing/vp8_test_encoder.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vp8_common.h"
#include "vpk/vp8_decoder.h"
#include "vpk/vp8_dispatch.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_ivf.h"

namespace {

// Builds a space-separated list in table order; a bit outside the table adds nothing, so callers
// print the raw hex value beside it. With the MMX and SSE2 bits set the result is "mmx sse2", and
// with no known bit it is "none".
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

// Passing a null pointer to printf's %s is undefined, so an unset variable gets a visible
// placeholder. The returned text belongs to the environment or is a literal, and must not be
// freed.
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
  // The setup has to come before the prints below: they read the flags and processor count it
  // leaves in cm. The slot queries take no cm, so what they report is not tied to this one
  // instance.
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

// Measures the file by seeking to its end, then reads it in one call. An empty file succeeds with
// an empty vector; after a failure the contents of out must not be used.
bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    fprintf(stderr, "cannot open %s\n", path);
    return false;
  }
  bool ok = fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? ftell(f) : -1;
  // The size is checked before the resize, so neither a failed ftell (-1) nor an oversized file
  // leads to an allocation. The second seek rewinds, as fread would otherwise start at the end.
  ok = ok && size >= 0 && size <= kMaxInputBytes && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    // A short read counts as failure. Size 0 skips fread because data() of an empty vector may be
    // null.
    ok = size == 0 || fread(out->data(), 1, out->size(), f) == out->size();
  }
  fclose(f);
  if (!ok) fprintf(stderr, "cannot read %s\n", path);
  return ok;
}

// Leaves the whole file in the caller's vector, because Info and Decode go on to walk the same
// bytes with vpk_ivf_next_frame.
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
      // Only width samples of each row are hashed, so padding between width and stride cannot
      // change the sum. The row offset is widened before the multiply, and the 32-bit product
      // wraps as FNV requires.
      h = (h ^ plane[static_cast<ptrdiff_t>(y) * stride + x]) * 16777619u;
    }
  }
  return h;
}

// Lets a unique_ptr release the decoder through vp8_decoder_remove on each return path; unique_ptr
// does not call it for a null pointer.
struct DecoderDeleter {
  void operator()(vp8_decoder* pbi) const { vp8_decoder_remove(pbi); }
};

// Prints one line per frame and returns 0 once the frames run out. A frame that fails to decode is
// reported on its line without changing the exit status, whereas a truncated file returns 1.
int Info(const char* path) {
  std::vector<uint8_t> file;
  vpk_ivf_header header;
  if (!OpenIvf(path, &file, &header)) return 1;
  // The precision in %.4s stops printf after four characters, so fourcc needs no terminating zero.
  printf("%.4s %ux%u rate %u scale %u frames %u\n", header.fourcc, header.width, header.height,
         header.rate, header.scale, header.frame_count);
  vp8_decoder_config config;
  std::unique_ptr<vp8_decoder, DecoderDeleter> pbi(vp8_decoder_create(&config));
  if (pbi == nullptr) {
    fprintf(stderr, "cannot create a decoder\n");
    return 1;
  }
  // Frames begin right after the file header; vpk_ivf_next_frame gets the address of offset so
  // that each call carries on where the last one stopped.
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
    const int tag = size >= 3 ? frame[0] : 1;
    printf("%d %u %s v%d %s", index, size, (tag & 1) ? "inter" : "key", (tag >> 1) & 7,
           (tag & 0x10) ? "shown" : "hidden");
    // The line was started before decoding, so an error is appended to the frame's own tag facts.
    // The same decoder then goes on to the next frame.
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
    // A nonzero result means there is no picture to report, and the line then ends without
    // checksums.
    if (vp8_decoder_get_frame(pbi.get(), &shown, &ts, &end, nullptr) == 0) {
      printf(" %08x %08x %08x",
             PlaneChecksum(shown.y_buffer, shown.y_stride, shown.y_width, shown.y_height),
             PlaneChecksum(shown.u_buffer, shown.uv_stride, shown.uv_width, shown.uv_height),
             PlaneChecksum(shown.v_buffer, shown.uv_stride, shown.uv_width, shown.uv_height));
    }
    printf("\n");
  }
}

// Expects argv[2] and argv[3] to exist, which main checks. Pictures collect in memory and reach
// the disk only after the loop, so those decoded before a truncated frame are still written, with
// exit status 1.
int Decode(int argc, char** argv) {
  const char* in = argv[2];
  const char* out_path = argv[3];
  vpk_dec_config config;
  int flags = 0;
  vpk_postproc_config postproc;
  bool set_postproc = false;
  for (int i = 4; i < argc; ++i) {
    // The bound on i means an option whose value is missing falls through to the last branch and
    // is reported as unknown.
    if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      config.threads = static_cast<unsigned>(atoi(argv[++i]));
    } else if (strcmp(argv[i], "--postproc") == 0 && i + 2 < argc) {
      // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0, so 0x10 and 16
      // mean the same flags.
      postproc.post_proc_flag = static_cast<int>(strtol(argv[++i], nullptr, 0));
      postproc.deblocking_level = atoi(argv[++i]);
      set_postproc = true;
      // Postprocessing is requested in two steps: this flag goes to the decoder's init, and the
      // settings follow through a control call once the context exists.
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
  // Comes after init, which prepares ctx, and before the first decode, so the settings are in
  // place for the first picture.
  if (set_postproc) vpk_codec_control_(&ctx, VP8_CTRL_SET_POSTPROC, &postproc);
  std::vector<uint8_t> out;
  vpk_y4m_header y4m;
  // The timing comes from the IVF header, but the picture size is left until the first decoded
  // picture supplies it.
  y4m.rate = static_cast<int>(header.rate);
  y4m.scale = static_cast<int>(header.scale);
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
    // In fragment mode the data call alone does not finish a frame; a second call with no data
    // marks its end. Without it the picture would not be ready for the loop below.
    if (res == VPK_STATUS_OK && (flags & VPK_INIT_INPUT_FRAGMENTS)) {
      res = vpk_codec_decode(&ctx, nullptr, 0, nullptr, 0);
    }
    if (res != VPK_STATUS_OK) {
      // Both the private state and its detail text may be null, so the message falls back to the
      // bare status number.
      const char* detail = ctx.priv != nullptr ? ctx.priv->err_detail : nullptr;
      fprintf(stderr, "frame %d: status %d%s%s\n", index, res, detail ? " " : "",
              detail ? detail : "");
      continue;
    }
    // A null iterator starts the walk over the pictures of this frame, so it must be reset for
    // each one.
    vpk_codec_iter iter = nullptr;
    while (const vpk_img* img = vpk_codec_get_frame(&ctx, &iter)) {
      if (!header_written) {
        y4m.width = static_cast<int>(img->d_w);
        y4m.height = static_cast<int>(img->d_h);
        vpk_y4m_write_header(y4m, &out);
        header_written = true;
      }
      // A Y4M stream states its size once, in the header, so a picture of another size cannot be
      // stored. The continue skips that picture only and stays in the inner loop.
      if (static_cast<int>(img->d_w) != y4m.width || static_cast<int>(img->d_h) != y4m.height) {
        fprintf(stderr, "frame %d: size changed, not written\n", index);
        continue;
      }
      const uint8_t* const planes[3] = {img->planes[0], img->planes[1], img->planes[2]};
      vpk_y4m_write_frame(y4m, planes, img->stride, &out);
      ++shown;
    }
  }
  // The pictures have already been appended to out, so the context can go before the file is
  // written.
  vpk_codec_destroy(&ctx);
  FILE* f = fopen(out_path, "wb");
  // When no picture was decoded out is empty, the zero-byte write compares equal, and an empty
  // file is left behind.
  if (f == nullptr || fwrite(out.data(), 1, out.size(), f) != out.size()) {
    fprintf(stderr, "cannot write %s\n", out_path);
    if (f != nullptr) fclose(f);
    return 1;
  }
  fclose(f);
  printf("%d pictures written\n", shown);
  return status;
}

}  // namespace

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) {
    fprintf(stderr, "cannot open %s\n", path);
    return false;
  }
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is tested first so that it runs even after a short write. Its result matters because
  // buffered bytes may fail only when they are flushed.
  if (fclose(f) != 0 || !ok) {
    fprintf(stderr, "cannot write %s\n", path);
    return false;
  }
  return true;
}

constexpr int kMaxPatternSide = 4096;
constexpr int kMaxPatternFrames = 10000;

int Pattern(int argc, char** argv) {
  const int w = atoi(argv[2]);
  const int h = atoi(argv[3]);
  const int n = atoi(argv[4]);
  // main guarantees only argv[2] to argv[4], so the argument count is checked here before argv[5]
  // is used. atoi gives 0 for text that is not a number, which the lower bounds reject.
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
  // Chroma planes are half size rounded up, so an odd width keeps its last column: w = 5 gives cw
  // = 3.
  const int cw = (w + 1) / 2;
  for (int i = 0; i < n; ++i) {
    vp8_test_pattern_frame(w, h, i, &planes);
    // The three planes lie back to back. For 5x3, Y takes 15 bytes, U starts at 15 and, being 3x2,
    // puts V at 21.
    const uint8_t* p[3] = {planes.data(), planes.data() + static_cast<size_t>(w) * h,
                           planes.data() + static_cast<size_t>(w) * h +
                               static_cast<size_t>(cw) * ((h + 1) / 2)};
    const int strides[3] = {w, cw, cw};
    vpk_y4m_write_frame(y4m, p, strides, &out);
  }
  return WriteFile(argv[5], out) ? 0 : 1;
}

// Peak signal-to-noise ratio in dB over the visible samples; each plane has its own stride, so
// packed input can be compared with a padded decoder buffer.
double PlanePsnr(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int width,
                 int height) {
  double sse = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = a[static_cast<ptrdiff_t>(y) * a_stride + x] -
                       b[static_cast<ptrdiff_t>(y) * b_stride + x];
      sse += d * d;
    }
  }
  // Identical planes would divide by zero, so 99 stands for a perfect result. Otherwise a 16x16
  // plane with every sample off by one has sse = 256 and gives about 48.13 dB.
  if (sse == 0) return 99.0;
  return 10.0 * log10(255.0 * 255.0 * width * height / sse);
}

// Compares row by row over the given size, so differing strides or border contents do not count as
// a difference. Both buffers must hold at least width by height samples.
bool SamePictures(const vp8_frame_buffer& a, const vp8_frame_buffer& b, int width, int height) {
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  for (int y = 0; y < height; ++y) {
    if (memcmp(a.y_buffer + static_cast<ptrdiff_t>(y) * a.y_stride,
               b.y_buffer + static_cast<ptrdiff_t>(y) * b.y_stride, static_cast<size_t>(width)) != 0) {
      return false;
    }
  }
  for (int y = 0; y < ch; ++y) {
    const ptrdiff_t ra = static_cast<ptrdiff_t>(y) * a.uv_stride;
    const ptrdiff_t rb = static_cast<ptrdiff_t>(y) * b.uv_stride;
    if (memcmp(a.u_buffer + ra, b.u_buffer + rb, static_cast<size_t>(cw)) != 0 ||
        memcmp(a.v_buffer + ra, b.v_buffer + rb, static_cast<size_t>(cw)) != 0) {
      return false;
    }
  }
  return true;
}

// Runs the encoder and decoder in step, one frame at a time, and compares their buffers after
// each. Encoder errors and malformed input stop the run; decode errors and mismatches are counted
// and make the exit status 1.
int FixedQ(int argc, char** argv) {
  vp8_test_encoder_settings settings;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--q") == 0 && i + 1 < argc) {
      settings.q = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--partitions") == 0 && i + 1 < argc) {
      const int p = atoi(argv[++i]);
      // Turns a partition count into its base-2 logarithm: 1, 2, 4, 8 become 0, 1, 2, 3. Other
      // counts become -1.
      settings.partition_code = p == 1 ? 0 : p == 2 ? 1 : p == 4 ? 2 : p == 8 ? 3 : -1;
    } else if (strcmp(argv[i], "--speed") == 0 && i + 1 < argc) {
      settings.cpu_used = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--noise") == 0 && i + 1 < argc) {
      settings.noise_sensitivity = atoi(argv[++i]);
    } else {
      fprintf(stderr, "fixedq: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  // This also tests the default, so it applies whether or not --speed was given.
  if (settings.cpu_used >= 0) {
    fprintf(stderr, "fixedq: --speed takes a negative (fixed) speed\n");
    return 2;
  }
  std::vector<uint8_t> file;
  if (!ReadFile(argv[2], &file)) return 1;
  vpk_y4m_header y4m;
  size_t offset = 0;
  if (vpk_y4m_read_header(file.data(), file.size(), &y4m, &offset) != 0) {
    fprintf(stderr, "%s: not a Y4M file\n", argv[2]);
    return 1;
  }
  settings.width = y4m.width;
  settings.height = y4m.height;
  std::unique_ptr<vp8_test_encoder> encoder = vp8_test_encoder::Create(settings);
  vp8_decoder_config config;
  std::unique_ptr<vp8_decoder, DecoderDeleter> pbi(vp8_decoder_create(&config));
  // Creation is where the settings are judged as a whole, hence one message that lists the
  // accepted ranges.
  if (encoder == nullptr || pbi == nullptr) {
    fprintf(stderr, "fixedq: bad settings (--q 0..127, --partitions 1/2/4/8, size 1..4096)\n");
    return 2;
  }
  const int w = y4m.width;
  const int h = y4m.height;
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  // Room for the worst frame: raw size and the headers.
  const size_t space = static_cast<size_t>(w) * h * 3 + 4096;
  std::vector<uint8_t> planes;
  std::vector<uint8_t> packet;
  int failures = 0;
  for (int index = 0;; ++index) {
    const int got = vpk_y4m_next_frame(file.data(), file.size(), y4m, &offset, &planes);
    if (got == 0) break;
    if (got < 0) {
      printf("frame %d: truncated or malformed\n", index);
      return 1;
    }
    const uint8_t* y = planes.data();
    const uint8_t* u = y + static_cast<size_t>(w) * h;
    const uint8_t* v = u + static_cast<size_t>(cw) * ch;
    // The raw picture only points into planes, so it must be used before the next
    // vpk_y4m_next_frame call refills that vector.
    const vp8_raw_picture raw{y, u, v, w, cw};
    // Only frame 0 is requested as a key frame, which is also why the printed label depends on the
    // index alone.
    const int status = encoder->Encode(raw, index == 0, space, &packet);
    if (status != VPK_STATUS_OK) {
      printf("%d error %d %s\n", index, status, encoder->cpi()->common.error.detail);
      return 1;
    }
    if (vp8_decoder_receive(pbi.get(), packet.size(), packet.data(), index) != 0) {
      printf("%d %s %zu decode error %s\n", index, index == 0 ? "key" : "inter", packet.size(),
             pbi->common.error.detail);
      ++failures;
      continue;
    }
    const vp8_common& cm = pbi->common;
    const vp8_frame_buffer& shown = *cm.frame_to_show;
    bool match = SamePictures(shown, encoder->Reconstruction(), w, h);
    // The decoder finds each reference through an index into frame_buffers, while the encoder is
    // asked by reference name; each row pairs the two.
    const int refs[3][2] = {{VP8_LAST_FRAME, cm.last_fb_index},
                            {VP8_GOLDEN_FRAME, cm.golden_fb_index},
                            {VP8_ALTREF_FRAME, cm.altref_fb_index}};
    for (const auto& r : refs) {
      // Once one comparison fails the remaining ones are skipped, so match means that all four
      // buffers agree.
      match = match && SamePictures(cm.frame_buffers[r[1]], encoder->Reference(r[0]), w, h);
    }
    failures += match ? 0 : 1;
    // PSNR is measured against the source picture and so shows coding loss; match is measured
    // against the encoder's buffers and shows whether both sides agree. A low PSNR with "match" is
    // therefore consistent.
    printf("%d %s %zu %.2f %.2f %.2f%s\n", index, index == 0 ? "key" : "inter", packet.size(),
           PlanePsnr(y, w, shown.y_buffer, shown.y_stride, w, h),
           PlanePsnr(u, cw, shown.u_buffer, shown.uv_stride, cw, ch),
           PlanePsnr(v, cw, shown.v_buffer, shown.uv_stride, cw, ch), match ? " match" : "");
  }
  return failures == 0 ? 0 : 1;
}

// Picks the command by name and argument count; a wrong count falls through to the usage text. The
// exit status is 0 for success, 1 for a failed run and 2 for bad arguments.
int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "caps") == 0) {
    return Caps();
  }
  if (argc >= 3 && strcmp(argv[1], "fixedq") == 0) {
    return FixedQ(argc, argv);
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
  fprintf(stderr,
          "usage: %s caps | info IN.ivf | pattern W H N OUT.y4m | fixedq IN.y4m [--q Q] "
          "[--partitions P] [--speed S] [--noise N] | decode IN.ivf OUT.y4m [--threads N] "
          "[--postproc FLAGS LEVEL] [--conceal] [--fragments]\n",
          argv[0]);
  return 2;
}
