// Whole files through the output stage: planes equal to the VP8 core's
// decoder, every colourspace, point sampling against the per-pixel
// conversion, odd sizes with smoothing, alpha bytes in each layout, crop
// rounding, the scaling rules, the rescaler's edge behaviour, and bad
// output requests and cut files with their statuses.
#include "webpdec/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vpk/decoder/vp8_decoder.h"
#include "webpdec/container.h"
#include "webpdec/output_buffer.h"
#include "webpdec/row_rescaler.h"
#include "webpdec/testing/alpha_writer.h"
#include "webpdec/testing/key_frame_writer.h"
#include "webpdec/testing/lossy_frame_writer.h"
#include "webpdec/testing/riff_writer.h"
#include "webpdec/yuv.h"

namespace webpdec {
namespace {

using testing::Bytes;

// Runs whole files through WebPDecode and compares the pixels with independent results: the planes
// of another VP8 decoder, a per-pixel colour conversion, or values worked out by hand. Small
// builders wrap a generated frame as a plain or an alpha file, and DecodeFile sets up the output,
// decodes and returns status, setup and pixels together. Planar results sit in a private block
// that the test must release after its last read, while packed results normally go to a vector
// that frees itself.
testing::LossyFrameSpec Spec(int width, int height) {
  testing::LossyFrameSpec s;
  s.width = width;
  s.height = height;
  s.level = 20;
  s.seed = static_cast<uint32_t>(width * 131 + height);
  return s;
}

Bytes SimpleFile(const Bytes& frame) { return testing::Riff({testing::Chunk("VP8 ", frame)}); }

// The ALPH chunk has to come before the frame, because the chunk walk stops at the "VP8 " header
// and would not see a later one.
Bytes AlphaFile(const Bytes& frame, int width, int height, const std::vector<uint8_t>& alpha,
                int method = 1, int filter = 2) {
  return testing::Riff(
      {testing::Chunk("VP8X", testing::Vp8xPayload(0x10, width, height)),
       testing::Chunk("ALPH", testing::AlphaPayload(alpha, width, height, method, filter)),
       testing::Chunk("VP8 ", frame)});
}

// For packed output the setup holds a raw pointer into the pixel vector. Moving the struct keeps
// that pointer good, since the heap block moves along with the vector, but a copy's setup would
// still point at the first object's pixels.
struct DecodedFile {
  WebPStatus status;
  WebPDecodeSetup setup;
  std::vector<uint8_t> pixels;  // external memory of packed modes
};

// Decodes into private memory (planar) or an external packed buffer.
DecodedFile DecodeFile(const Bytes& file, int colourspace, const WebPDecodeOptions* options = nullptr,
               int out_width = 0, int out_height = 0) {
  DecodedFile d{};
  EXPECT_EQ(WebPInitDecoderConfigInternal(&d.setup, 3), 1);
  d.setup.output.colourspace = colourspace;
  // The options go in after the initialisation, which clears the whole setup and would wipe them.
  if (options != nullptr) d.setup.options = *options;
  // Without an output size a packed mode also falls back to a private block, which suits the tests
  // that expect a failure. With one, the rows are packed tightly: 21 pixels of 4 bytes give a
  // stride of 84, so callers can index by width alone.
  if (WebPIsPacked(colourspace) && out_width > 0) {
    const int stride = out_width * kWebPBytesPerPixel[colourspace];
    // The fill value marks bytes that the decoder never wrote; EveryColourspaceFillsItsBuffer
    // counts them.
    d.pixels.assign(static_cast<size_t>(stride) * out_height, 0xa5);
    d.setup.output.external_memory = 1;
    d.setup.output.planes.rgba = {d.pixels.data(), stride, static_cast<int32_t>(d.pixels.size())};
  }
  d.status = WebPDecode(file.data(), file.size(), &d.setup);
  return d;
}

// Borrows a plane of an output buffer, so it must not be used once that buffer is released. The
// stride may be larger than the visible width.
struct PlaneView {
  const uint8_t* data;
  int stride;
  int At(int x, int y) const { return data[y * stride + x]; }
};

// The VP8 core's planes of a raw frame.
struct Reference {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
};

// Decodes the raw frame, without its RIFF wrapper, and copies the visible part of each plane row
// by row, which drops the padding between rows. The result owns its samples and outlives the
// decoder.
Reference ReferenceOf(const Bytes& frame) {
  Reference r;
  vp8_decoder_config config;
  vp8_decoder* pbi = vp8_decoder_create(&config);
  EXPECT_EQ(vp8_decoder_receive(pbi, frame.size(), frame.data(), 0), 0);
  vp8_frame_buffer fb;
  int64_t ts = 0, end = 0;
  EXPECT_EQ(vp8_decoder_get_frame(pbi, &fb, &ts, &end, nullptr), 0);
  r.width = fb.y_width;
  r.height = fb.y_height;
  // Chroma has half the size rounded up, so a width of 17 has 9 chroma samples per row.
  const int uw = (r.width + 1) / 2, uh = (r.height + 1) / 2;
  for (int j = 0; j < r.height; ++j) {
    r.y.insert(r.y.end(), fb.y_buffer + j * fb.y_stride, fb.y_buffer + j * fb.y_stride + r.width);
  }
  for (int j = 0; j < uh; ++j) {
    r.u.insert(r.u.end(), fb.u_buffer + j * fb.uv_stride, fb.u_buffer + j * fb.uv_stride + uw);
    r.v.insert(r.v.end(), fb.v_buffer + j * fb.uv_stride, fb.v_buffer + j * fb.uv_stride + uw);
  }
  // The frame buffer points at planes of the decoder, so this must follow the copying.
  vp8_decoder_remove(pbi);
  return r;
}

// Leaves a picture in the build tree to look at (PGM of the luma plane).
void KeepFixture(const std::string& name, const std::vector<uint8_t>& y, int w, int h) {
  std::ofstream out("webpdec_" + name + ".pgm", std::ios::binary);
  // A binary PGM is a short text header followed by the raw samples, so the plane must hold
  // exactly w * h bytes with no row padding.
  out << "P5\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(y.data()), static_cast<std::streamsize>(y.size()));
}

// Writes into the working directory for inspection by hand; no test here reads the file back.
void KeepFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST(WebpDecodeTest, YuvPlanesEqualTheCoreDecoder) {
  // The sizes cover one sample past a macroblock edge (17 and 33), exact multiples of 16, and a
  // single pixel whose chroma planes are also one sample.
  for (auto [w, h] : {std::pair{17, 33}, std::pair{64, 48}, std::pair{1, 1}}) {
    const Bytes frame = testing::LossyFrameBytes(Spec(w, h));
    const Reference ref = ReferenceOf(frame);
    DecodedFile d = DecodeFile(SimpleFile(frame), kWebPYUV);
    ASSERT_EQ(d.status, kWebPOk);
    EXPECT_EQ(d.setup.info.width, w);
    EXPECT_EQ(d.setup.info.height, h);
    const WebPYuvaPlanes& p = d.setup.output.planes.yuva;
    std::vector<uint8_t> y, u, v;
    // The rows are gathered one at a time because the output strides need not equal the width,
    // while the reference planes are packed.
    for (int j = 0; j < h; ++j) y.insert(y.end(), p.y + j * p.y_stride, p.y + j * p.y_stride + w);
    for (int j = 0; j < (h + 1) / 2; ++j) {
      u.insert(u.end(), p.u + j * p.u_stride, p.u + j * p.u_stride + (w + 1) / 2);
      v.insert(v.end(), p.v + j * p.v_stride, p.v + j * p.v_stride + (w + 1) / 2);
    }
    EXPECT_EQ(y, ref.y) << w << "x" << h;
    EXPECT_EQ(u, ref.u) << w << "x" << h;
    EXPECT_EQ(v, ref.v) << w << "x" << h;
    KeepFixture(std::to_string(w) + "x" + std::to_string(h), y, w, h);
    KeepFile("webpdec_" + std::to_string(w) + "x" + std::to_string(h) + ".webp", SimpleFile(frame));
    // The planes belong to the private block, so the release waits until the copies are made.
    ReleaseOutputBuffer(&d.setup.output);
  }
}

TEST(WebpDecodeTest, PointSamplingIsThePerPixelConversion) {
  const int w = 19, h = 17;
  const Bytes frame = testing::LossyFrameBytes(Spec(w, h));
  const Reference ref = ReferenceOf(frame);
  WebPDecodeOptions options{};
  // With smoothing off, each pixel takes the chroma sample that covers it, so the expected colour
  // can be computed from one sample of each plane.
  options.no_fancy_upsampling = 1;
  struct Layout {
    int cs;
    int r, g, b, a;  // byte offsets, -1 absent
  };
  // Only layouts with whole bytes per channel are listed, because the check reads each channel at
  // a byte offset.
  for (const Layout& l :
       {Layout{kWebPRGB, 0, 1, 2, -1}, Layout{kWebPRGBA, 0, 1, 2, 3}, Layout{kWebPBGR, 2, 1, 0, -1},
        Layout{kWebPBGRA, 2, 1, 0, 3}, Layout{kWebPARGB, 1, 2, 3, 0}}) {
    DecodedFile d = DecodeFile(SimpleFile(frame), l.cs, &options, w, h);
    ASSERT_EQ(d.status, kWebPOk) << l.cs;
    const int bpp = kWebPBytesPerPixel[l.cs];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // A chroma row has (19 + 1) / 2 = 10 samples. The last pixel, x 18 and y 16, uses index 8
        // * 10 + 9 = 89, the last of the 90 samples in the plane.
        const Rgb want = YuvToRgb(ref.y[y * w + x], ref.u[(y / 2) * ((w + 1) / 2) + x / 2],
                                  ref.v[(y / 2) * ((w + 1) / 2) + x / 2]);
        const uint8_t* px = &d.pixels[(y * w + x) * bpp];
        ASSERT_EQ(px[l.r], want.r) << l.cs << " at " << x << "," << y;
        ASSERT_EQ(px[l.g], want.g);
        ASSERT_EQ(px[l.b], want.b);
        if (l.a >= 0) {
          // The file has no alpha chunk, so the alpha byte must be filled in as opaque.
          ASSERT_EQ(px[l.a], 255);
        }
      }
    }
  }
}

TEST(WebpDecodeTest, EveryColourspaceFillsItsBuffer) {
  // Odd sizes with smoothing: every row, the last included, gets written.
  const int w = 21, h = 17;
  const Bytes file = SimpleFile(testing::LossyFrameBytes(Spec(w, h)));
  // The packed colourspaces are numbered below kWebPYUV, so this visits them all, and each one
  // gets an external buffer.
  for (int cs = 0; cs < kWebPYUV; ++cs) {
    for (int fancy = 0; fancy < 2; ++fancy) {
      WebPDecodeOptions options{};
      options.no_fancy_upsampling = !fancy;
      DecodedFile d = DecodeFile(file, cs, &options, w, h);
      ASSERT_EQ(d.status, kWebPOk) << cs;
      const int bpp = kWebPBytesPerPixel[cs];
      for (int y = 0; y < h; ++y) {
        int untouched = 0;
        // A decoded byte can happen to equal the fill value, so a few matches are allowed. At 4
        // bytes per pixel a row has 84 bytes and fewer than 21 may match, which a skipped row
        // could not meet.
        for (int i = 0; i < w * bpp; ++i) untouched += d.pixels[y * w * bpp + i] == 0xa5;
        EXPECT_LT(untouched, w * bpp / 4) << "colourspace " << cs << " row " << y;
      }
      if (cs == kWebPRGBA4444) {
        // Alpha is the low half of the second byte of each pixel, and 0x0f is opaque in four bits.
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(d.pixels[2 * i + 1] & 0x0f, 0x0f);
      }
    }
  }
  DecodedFile yuva = DecodeFile(file, kWebPYUVA);
  ASSERT_EQ(yuva.status, kWebPOk);
  const WebPYuvaPlanes& p = yuva.setup.output.planes.yuva;
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(p.a[i], 255);
  ReleaseOutputBuffer(&yuva.setup.output);
}

TEST(WebpDecodeTest, AlphaBytesInEveryLayout) {
  const int w = 24, h = 18;
  std::vector<uint8_t> alpha(w * h);
  // The step 7 is odd, so the 432 samples run through every byte value, and neighbours always
  // differ, which shows a shift by one pixel.
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i * 7 + 3);
  const Bytes file = AlphaFile(testing::LossyFrameBytes(Spec(w, h)), w, h, alpha);
  KeepFile("webpdec_alpha.webp", file);
  // Alpha must come out the same whether or not the chroma is smoothed.
  for (int fancy = 0; fancy < 2; ++fancy) {
    WebPDecodeOptions options{};
    options.no_fancy_upsampling = !fancy;
    DecodedFile bgra = DecodeFile(file, kWebPBGRA, &options, w, h);
    DecodedFile argb = DecodeFile(file, kWebPARGB, &options, w, h);
    DecodedFile rgba4444 = DecodeFile(file, kWebPRGBA4444, &options, w, h);
    ASSERT_EQ(bgra.status, kWebPOk);
    ASSERT_EQ(argb.status, kWebPOk);
    ASSERT_EQ(rgba4444.status, kWebPOk);
    EXPECT_EQ(bgra.setup.info.has_alpha, 1);
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(bgra.pixels[4 * i + 3], alpha[i]) << i;
      ASSERT_EQ(argb.pixels[4 * i], alpha[i]) << i;
      // Rounds eight bits to four: 200 gives 208 >> 4 = 13. From 248 upward the sum reaches 256
      // and the shift gives 16, which does not fit in four bits, hence the limit of 15 below.
      const int nibble = (alpha[i] + 8) >> 4;
      ASSERT_EQ(rgba4444.pixels[2 * i + 1] & 0x0f, nibble > 15 ? 15 : nibble) << i;
    }
  }
  DecodedFile yuva = DecodeFile(file, kWebPYUVA);
  ASSERT_EQ(yuva.status, kWebPOk);
  // The comparison takes the alpha plane as one run, so it relies on rows of exactly w bytes.
  EXPECT_EQ(0, memcmp(yuva.setup.output.planes.yuva.a, alpha.data(), alpha.size()));
  ReleaseOutputBuffer(&yuva.setup.output);

  // A damaged alpha payload fails the decode and frees the private block.
  const Bytes bad = testing::Riff({testing::Chunk("VP8X", testing::Vp8xPayload(0x10, w, h)),
                                   testing::Chunk("ALPH", Bytes{0, 0, 1, 2, 3}),
                                   testing::Chunk("VP8 ", testing::LossyFrameBytes(Spec(w, h)))});
  // No output size is passed, so the packed output uses a private block and the release on failure
  // can be observed.
  DecodedFile failed = DecodeFile(bad, kWebPRGBA);
  EXPECT_EQ(failed.status, kWebPBitstreamError);
  EXPECT_EQ(failed.setup.output.private_memory, nullptr);
}

TEST(WebpDecodeTest, CropRoundsLeftAndTopToEven) {
  const int w = 40, h = 36;
  const Bytes file = SimpleFile(testing::LossyFrameBytes(Spec(w, h)));
  DecodedFile whole = DecodeFile(file, kWebPYUV);
  ASSERT_EQ(whole.status, kWebPOk);
  WebPDecodeOptions options{};
  options.use_cropping = 1;
  // Left 3 becomes 2 and top 5 becomes 4, while the width and height stay as asked. Chroma samples
  // cover two pixels each way, so an odd corner would begin in the middle of one.
  options.crop_left = 3;
  options.crop_top = 5;
  options.crop_width = 20;
  options.crop_height = 16;
  DecodedFile part = DecodeFile(file, kWebPYUV, &options);
  ASSERT_EQ(part.status, kWebPOk);
  EXPECT_EQ(part.setup.output.width, 20);
  EXPECT_EQ(part.setup.output.height, 16);
  const PlaneView a{whole.setup.output.planes.yuva.y, whole.setup.output.planes.yuva.y_stride};
  const PlaneView b{part.setup.output.planes.yuva.y, part.setup.output.planes.yuva.y_stride};
  for (int y = 0; y < 16; ++y) {
    // Pixel (0, 0) of the crop is therefore pixel (2, 4) of the whole picture, not (3, 5).
    for (int x = 0; x < 20; ++x) ASSERT_EQ(b.At(x, y), a.At(x + 2, y + 4)) << x << "," << y;
  }
  ReleaseOutputBuffer(&whole.setup.output);
  ReleaseOutputBuffer(&part.setup.output);
}

TEST(WebpDecodeTest, ScalingRules) {
  struct Case {
    int scaled_w, scaled_h;
    int skip_filter;
  };
  // For a source of 100 by 100, three quarters is 75. The loop filter is skipped only when both
  // sides are below that: 75 is not below it, and 74x80 and 150x40 each have just one side that
  // is.
  for (const Case& k : {Case{75, 75, 0}, Case{74, 74, 1}, Case{74, 80, 0}, Case{150, 40, 0}}) {
    VP8Io io;
    VP8InitIo(&io, 3);
    // A decode takes the picture size from the headers; here it is set by hand because the options
    // are applied without any bitstream.
    io.width = 100;
    io.height = 100;
    WebPDecodeOptions options{};
    options.use_scaling = 1;
    options.scaled_width = k.scaled_w;
    options.scaled_height = k.scaled_h;
    ASSERT_EQ(ApplyOutputOptions(&io, &options, 1), 1);
    EXPECT_EQ(io.smooth_chroma, 0);
    EXPECT_EQ(io.skip_loop_filter, k.skip_filter) << k.scaled_w << "x" << k.scaled_h;
  }
  // A flat picture stays flat at every scale and in every mode.
  testing::LossyFrameSpec flat = Spec(48, 40);
  // With every macroblock skipped no residual is added, and DC prediction passes the same average
  // on from block to block, so the whole picture has one colour.
  flat.skip_percent = 100;
  flat.fixed_y_mode = VP8_DC_PRED;
  flat.fixed_uv_mode = VP8_DC_PRED;
  const Bytes file = SimpleFile(testing::LossyFrameBytes(flat));
  DecodedFile plain = DecodeFile(file, kWebPBGRA, nullptr, 48, 40);
  ASSERT_EQ(plain.status, kWebPOk);
  // Covers halving, enlarging, shrinking the width while enlarging the height (48x40 to 7x61), and
  // reduction to one pixel.
  for (auto [sw, sh] : {std::pair{24, 20}, std::pair{100, 90}, std::pair{7, 61}, std::pair{1, 1}}) {
    WebPDecodeOptions options{};
    options.use_scaling = 1;
    options.scaled_width = sw;
    options.scaled_height = sh;
    DecodedFile d = DecodeFile(file, kWebPBGRA, &options, sw, sh);
    ASSERT_EQ(d.status, kWebPOk) << sw << "x" << sh;
    for (int i = 0; i < sw * sh * 4; ++i) {
      // The index modulo 4 picks the matching channel of the first unscaled pixel; the tolerance
      // of 1 leaves room for rounding in the rescaler.
      ASSERT_NEAR(d.pixels[i], plain.pixels[i % 4], 1) << sw << "x" << sh << " byte " << i;
    }
    DecodedFile yuv = DecodeFile(file, kWebPYUVA, &options);
    ASSERT_EQ(yuv.status, kWebPOk);
    const WebPYuvaPlanes& p = yuv.setup.output.planes.yuva;
    for (int y = 0; y < sh; ++y) {
      // The alpha plane has to be filled at the scaled size, not the source size.
      for (int x = 0; x < sw; ++x) ASSERT_EQ(p.a[y * p.a_stride + x], 255);
    }
    ReleaseOutputBuffer(&yuv.setup.output);
  }
}

TEST(WebpRowRescalerTest, EnlargingOneSampleRepeatsIt) {
  uint8_t out[9 * 3];
  // The rescaler works in memory of the caller: two 32-bit values for each of the 9 output samples
  // in a row.
  int32_t work[2 * 9];
  RowRescaler r;
  const uint8_t src[1] = {201};
  // The values before the work area repeat the source and target widths, 1 and 9, then the
  // heights, 1 and 3.
  InitRowRescaler(&r, 1, 1, out, 9, 3, 9, 1, 1, 9, 1, 3, work);
  int written = 0;
  // One imported row is enough for all three output rows, and a single export call must write them
  // all.
  EXPECT_EQ(RescalerImport(&r, 1, src, 1), 1);
  written += RescalerExport(&r);
  EXPECT_EQ(written, 3);
  for (uint8_t v : out) EXPECT_EQ(v, 201);
}

TEST(WebpRowRescalerTest, ShrinkingAveragesAreas) {
  // 4x2 down to 2x1: each output sample is the mean of a 2x2 block.
  const uint8_t src[8] = {10, 30, 100, 200, 50, 70, 0, 100};
  uint8_t out[2] = {};
  int32_t work[4];
  RowRescaler r;
  InitRowRescaler(&r, 4, 2, out, 2, 1, 2, 1, 4, 2, 2, 1, work);
  // Both source rows go in before the export, since the one output row takes its sum over the two
  // of them.
  EXPECT_EQ(RescalerImport(&r, 2, src, 4), 2);
  EXPECT_EQ(RescalerExport(&r), 1);
  // The left block gives (10 + 30 + 50 + 70) / 4 = 40 and the right one (100 + 200 + 0 + 100) / 4
  // = 100.
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(out[1], 100);
}

TEST(WebpDecodeTest, BadRequestsAndCutFiles) {
  const int w = 32, h = 32;
  const Bytes file = SimpleFile(testing::LossyFrameBytes(Spec(w, h)));
  EXPECT_EQ(WebPDecode(file.data(), file.size(), nullptr), kWebPInvalidParameter);
  EXPECT_EQ(DecodeFile(file, 9).status, kWebPInvalidParameter);
  WebPDecodeOptions crop{};
  crop.use_cropping = 1;
  crop.crop_left = 20;
  // 20 + 13 = 33 is one column past the width of 32. The left edge is already even, so rounding
  // cannot bring the window back inside.
  crop.crop_width = 13;
  crop.crop_height = 4;
  EXPECT_EQ(DecodeFile(file, kWebPYUV, &crop).status, kWebPInvalidParameter);
  WebPDecodeOptions scale{};
  scale.use_scaling = 1;
  scale.scaled_width = 0;
  scale.scaled_height = 4;
  EXPECT_EQ(DecodeFile(file, kWebPRGB, &scale).status, kWebPInvalidParameter);
  // A stride too small for external memory, and one whose product wraps.
  DecodedFile small = DecodeFile(file, kWebPBGRA, nullptr, w - 1, h);
  EXPECT_EQ(small.status, kWebPInvalidParameter);
  WebPDecodeSetup huge;
  WebPInitDecoderConfigInternal(&huge, 3);
  huge.output.colourspace = kWebPBGRA;
  huge.output.external_memory = 1;
  std::vector<uint8_t> tiny(16);
  // 32 rows of 1 << 30 bytes are 1 << 35, whose low 32 bits are zero. A product kept in 32 bits
  // would seem to fit into the 16 bytes, so the size check has to be made in a wider type.
  huge.output.planes.rgba = {tiny.data(), 1 << 30, 16};
  EXPECT_EQ(WebPDecode(file.data(), file.size(), &huge), kWebPInvalidParameter);

  // A lossless header without its codes: the zero bits after it make an
  // empty prefix code.
  const Bytes lossless = testing::Riff({testing::Chunk("VP8L", testing::LosslessHeader(8, 8))});
  // The header alone satisfies the image information, so this error comes from decoding the codes.
  EXPECT_EQ(DecodeFile(lossless, kWebPRGBA).status, kWebPBitstreamError);

  // Every cut of the file: a clear status, no private block left.
  // (The last bytes of the token partition may be padding the decode never
  // needs.)
  size_t failures = 0;
  // Begins with an empty input. A plain file may be shorter than its RIFF size says, so longer
  // cuts get past the container and end inside the frame decoder.
  for (size_t cut = 0; cut < file.size(); ++cut) {
    const Bytes part(file.begin(), file.begin() + cut);
    DecodedFile d = DecodeFile(part, kWebPYUV);
    if (d.status == kWebPOk) {
      // Only the last seven cut lengths, from 7 bytes missing to 1, may still decode.
      EXPECT_GT(cut, file.size() - 8);
      ReleaseOutputBuffer(&d.setup.output);
    } else {
      ++failures;
      EXPECT_EQ(d.setup.output.private_memory, nullptr) << cut;
    }
  }
  // Cuts of 0 up to the file size less 8 must all fail, which makes at least the file size less 7
  // failures.
  EXPECT_GT(failures, file.size() - 8);
}

TEST(WebpDecodeTest, FrameFaultsInsideAnExtendedFile) {
  // The extended header answers the image information, so the decoder's own
  // checks give the status.
  struct Case {
    const char* what;
    bool key_frame, shown;
    int profile;
    WebPStatus status;
  };
  for (const Case& k : {Case{"hidden", true, false, 0, kWebPUnsupportedFeature},
                        Case{"profile 5", true, true, 5, kWebPBitstreamError},
                        Case{"inter frame", false, true, 0, kWebPUnsupportedFeature}}) {
    testing::FrameDescription d;
    d.key_frame = k.key_frame;
    d.shown = k.shown;
    d.profile = k.profile;
    d.partition_sizes = {20};  // every payload has 20 bytes at least
    // The VP8X canvas lets the file past the first check, and the faulty frame header then reaches
    // the decoder.
    const Bytes file = testing::Riff({testing::Chunk("VP8X", testing::Vp8xPayload(0, 16, 16)),
                                      testing::Chunk("VP8 ", testing::KeyFrameHeaders(d))});
    DecodedFile out = DecodeFile(file, kWebPBGRA);
    EXPECT_EQ(out.status, k.status) << k.what;
    EXPECT_EQ(out.setup.output.private_memory, nullptr);
    // Without the extended header the frame-header check refuses it first.
    EXPECT_EQ(DecodeFile(SimpleFile(testing::KeyFrameHeaders(d)), kWebPBGRA).status,
              kWebPBitstreamError)
        << k.what;
  }
  // Data ending inside the macroblocks of an extended file.
  const Bytes frame = testing::LossyFrameBytes(Spec(48, 48));
  // The frame is shortened before it is wrapped, so the chunk and RIFF sizes agree with what is
  // there and the container walk succeeds.
  const Bytes cut(frame.begin(), frame.begin() + frame.size() * 3 / 4);
  const Bytes file = testing::Riff(
      {testing::Chunk("VP8X", testing::Vp8xPayload(0, 48, 48)), testing::Chunk("VP8 ", cut)});
  // Only a shortage found while reading the image information is turned into a bitstream error;
  // one found by the decoder itself is passed on unchanged.
  EXPECT_EQ(DecodeFile(file, kWebPYUV).status, kWebPNotEnoughData);
}

}  // namespace
}  // namespace webpdec
