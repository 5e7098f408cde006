// Decodes a WebP file and writes it as PNG (or raw planes for the YUV
// colourspaces 7 and 8):
//   webpdec IN OUT.png [--cs N] [--crop l,t,w,h] [--scale w,h] [--no-filter]
//                      [--point] [--plain]
//   webpdec --jobs
// --plain keeps the kernels to their plain forms. --jobs reads runs of the
// first form from standard input, one a line with tab-separated arguments,
// and runs them all in this process (platform/testing/job_lines.h); --plain holds for
// its own line only.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/testing/job_lines.h"
#include "webpdec/container.h"
#include "webpdec/decode.h"
#include "webpdec/dsp.h"
#include "webpdec/output_buffer.h"

namespace {

using namespace webpdec;

// Turns one compressed image into one output file. RunOnce builds a decode setup from the
// arguments, loads the whole input through ReadFile, prints what the header says, decodes, and
// passes the filled buffer to WritePng for packed layouts or to WritePlanes for planar ones. The
// choice of kernels is process-wide state in CpuFeatureQuery, so it is set on each run before
// decoding starts. RunOnce returns 0 when the file is written, 1 when reading, decoding or writing
// fails, and 2 for bad arguments.
bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    // The cap is 256 MiB and is checked after each chunk, so the vector passes it by at most one
    // 64 KiB buffer before the read is given up. The bytes read so far stay in |out|, so the
    // caller has to go by the return value.
    if (out->size() > (size_t{256} << 20)) {
      fclose(f);
      return false;
    }
  }
  fclose(f);
  return true;
}

// PNG of the packed output: RGB/BGR as RGB, the 4-byte layouts as RGBA,
// 4444 and 565 expanded to 8 bits a channel.
bool WritePng(const char* path, const WebPOutputBuffer& out) {
  const int w = out.width, h = out.height, cs = out.colourspace;
  const bool alpha = cs == kWebPRGBA || cs == kWebPBGRA || cs == kWebPARGB || cs == kWebPRGBA4444;
  const int channels = alpha ? 4 : 3;
  // The cast comes first so that the whole product is worked out in size_t and not in int.
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y) {
    // Rows are stepped by the buffer's own stride, which need not equal width times pixel size.
    const uint8_t* src =
        out.planes.rgba.pixels + static_cast<ptrdiff_t>(y) * out.planes.rgba.stride;
    uint8_t* dst = &rows[static_cast<size_t>(y) * w * channels];
    for (int x = 0; x < w; ++x, dst += channels) {
      const uint8_t* p = src + x * kWebPBytesPerPixel[cs];
      uint8_t r, g, b, a = 255;
      switch (cs) {
        case kWebPRGB:
          r = p[0], g = p[1], b = p[2];
          break;
        case kWebPRGBA:
          r = p[0], g = p[1], b = p[2], a = p[3];
          break;
        case kWebPBGR:
          b = p[0], g = p[1], r = p[2];
          break;
        case kWebPBGRA:
          b = p[0], g = p[1], r = p[2], a = p[3];
          break;
        case kWebPARGB:
          a = p[0], r = p[1], g = p[2], b = p[3];
          break;
        case kWebPRGBA4444:
          // Each byte holds two channels, the high nibble first. Multiplying by 17 repeats the
          // nibble, so 15 becomes 255 and 8 becomes 136 (0x88), and the full range is reached.
          r = (p[0] >> 4) * 17, g = (p[0] & 15) * 17, b = (p[1] >> 4) * 17, a = (p[1] & 15) * 17;
          break;
        default:  // 565
          // Byte 0 holds five red bits and the top three of green, byte 1 the low three of green
          // and five of blue. Bytes 0xff 0xe0 give red 0xf8, green 0xe0 | 0x1c = 0xfc and blue 0.
          // The low bits stay zero, so white comes out as 248, 252, 248.
          r = p[0] & 0xf8, g = static_cast<uint8_t>((p[0] << 5) | ((p[1] >> 3) & 0x1c)),
          b = static_cast<uint8_t>(p[1] << 3);
          break;
      }
      dst[0] = r, dst[1] = g, dst[2] = b;
      if (alpha) dst[3] = a;
    }
  }
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, so a failure in the png calls below
  // ends in this branch, which frees the structs and closes the file. |rows| and |f| are set
  // before it and not changed after it, so they are still good after the jump.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, &rows[static_cast<size_t>(y) * w * channels]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last buffered bytes, so a full disk may show up only here.
  return fclose(f) == 0;
}

// Raw planes one after the other: Y, U, V (and A for colourspace 8).
bool WritePlanes(const char* path, const WebPOutputBuffer& out) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return false;
  const WebPYuvaPlanes& p = out.planes.yuva;
  // Chroma is half size rounded up: a width of 5 has 3 chroma samples a row.
  const int w = out.width, h = out.height, uw = (w + 1) / 2, uh = (h + 1) / 2;
  bool ok = true;
  // Once one write falls short, |ok| stays false and the && skips the later writes, while the
  // loops run on to the close.
  for (int y = 0; y < h; ++y)
    ok = ok && fwrite(p.y + y * p.y_stride, 1, w, f) == static_cast<size_t>(w);
  for (int y = 0; y < uh; ++y)
    ok = ok && fwrite(p.u + y * p.u_stride, 1, uw, f) == static_cast<size_t>(uw);
  for (int y = 0; y < uh; ++y)
    ok = ok && fwrite(p.v + y * p.v_stride, 1, uw, f) == static_cast<size_t>(uw);
  if (out.colourspace == kWebPYUVA) {
    for (int y = 0; y < h; ++y)
      ok = ok && fwrite(p.a + y * p.a_stride, 1, w, f) == static_cast<size_t>(w);
  }
  // fclose stands first so that the file is closed even when a write has failed.
  return fclose(f) == 0 && ok;
}

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: webpdec IN OUT.png [OPTION ...]   decodes IN, writes a PNG (raw planes for --cs 7, 8)\n"
    "       webpdec --jobs                    runs of the first form from stdin, tab-separated\n"
    "       webpdec --help                    this text\n"
    "  --cs N             0 RGB 1 RGBA 2 BGR 3 BGRA 4 ARGB 5 RGBA4444 6 RGB565 7 YUV 8 YUVA (1)\n"
    "  --crop l,t,w,h     decode this rectangle only\n"
    "  --scale w,h        scale the output to w x h\n"
    "  --no-filter        bypass the loop filter\n"
    "  --point            point upsampling of the chroma in place of the fancy one\n"
    "  --plain            the kernels in their plain forms, no SIMD\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// One run of the tool; returns its exit status.
int RunOnce(int argc, char** argv) {
  if (argc < 3) return Usage();
  // Undoes what an earlier --plain run in the same process may have left in the query.
  CpuFeatureQuery.store(CpuHasFeature);
  WebPDecodeSetup setup;
  // Initialised before anything else is written to it, so that the colourspace and the options are
  // laid over the defaults.
  WebPInitDecoderConfigInternal(&setup, kWebPInterfaceVersion);
  setup.output.colourspace = kWebPRGBA;
  for (int i = 3; i < argc; ++i) {
    const char* a = argv[i];
    // A switch that needs a value but comes last finds null here, matches no branch and ends in
    // Usage.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    WebPDecodeOptions& o = setup.options;
    if (strcmp(a, "--cs") == 0 && next != nullptr) {
      setup.output.colourspace = atoi(next);
      ++i;
    } else if (strcmp(a, "--crop") == 0 && next != nullptr) {
      if (sscanf(next, "%d,%d,%d,%d", &o.crop_left, &o.crop_top, &o.crop_width, &o.crop_height) !=
          4) {
        return Usage();
      }
      o.use_cropping = 1;
      ++i;
    } else if (strcmp(a, "--scale") == 0 && next != nullptr) {
      if (sscanf(next, "%d,%d", &o.scaled_width, &o.scaled_height) != 2) return Usage();
      o.use_scaling = 1;
      ++i;
    } else if (strcmp(a, "--no-filter") == 0) {
      o.bypass_filtering = 1;
    } else if (strcmp(a, "--point") == 0) {
      o.no_fancy_upsampling = 1;
    } else if (strcmp(a, "--plain") == 0) {
      // Answers 0 to every feature question, which leaves only the plain kernels to choose.
      CpuFeatureQuery.store([](int) { return 0; });
    } else {
      return Usage();
    }
  }
  std::vector<uint8_t> data;
  if (!ReadFile(argv[1], &data)) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  WebPImageInfo info;
  // Parsed only for the printed line. A failure here does not end the run, since WebPDecode gives
  // its own verdict below.
  const WebPStatus features =
      WebPGetFeaturesInternal(data.data(), data.size(), &info, kWebPInterfaceVersion);
  if (features == kWebPOk) {
    printf("width %d height %d alpha %d\n", info.width, info.height, info.has_alpha);
  }
  const WebPStatus status = WebPDecode(data.data(), data.size(), &setup);
  // Printed on failure too, with 0x0 in place of the output size.
  printf("status %d output %dx%d\n", status, status == kWebPOk ? setup.output.width : 0,
         status == kWebPOk ? setup.output.height : 0);
  if (status != kWebPOk) return 1;
  const bool ok = WebPIsPacked(setup.output.colourspace) ? WritePng(argv[2], setup.output)
                                                         : WritePlanes(argv[2], setup.output);
  // Released after the writers, which read its planes, and before |ok| is looked at, so that a
  // failed write does not leak the buffer in a long job run.
  ReleaseOutputBuffer(&setup.output);
  if (!ok) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

}  // namespace

// --help and --jobs count only as the sole argument; with others beside them RunOnce takes the
// first argument as the input path.
int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--jobs") == 0) {
    return vesk_testing::RunJobLines(argv[0], RunOnce);
  }
  return RunOnce(argc, argv);
}
