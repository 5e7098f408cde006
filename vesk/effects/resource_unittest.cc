/*
 * Checks the picture and sound parsers and the PNG encoder against bytes made in memory, by sox,
 * or by the encoder itself. The helpers first write PNG files with libpng from a small
 * description, or chunk by chunk where libpng would not write the wanted header. Decoding tests
 * then compare pixels or samples with values computed from the same formula that filled the
 * fixture, so a formula and its expectation must change together. Refusal tests run tables of
 * damaged inputs, each with a fresh resource and log capture, and look for the warning text, which
 * ties them to the parsers' exact wording.
 */
#include "vesk/effects/resource.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pixan/jpeg_test_util.h"
#include "platform/testing/missing.h"
#include "vesk/base/base64.h"
#include "vesk/base/crc32.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/resource_testutil.h"
#include "webpdec/testing/lossless_writer.h"
#include "webpdec/testing/lossy_frame_writer.h"
#include "webpdec/testing/riff_writer.h"

namespace vesk_effects {
namespace {

using ResourceLogCapture = vesk_base::testing_util::LogCapture;

// Describes one fixture for MakePng. The test tables fill it by position and leave out trailing
// members, so the order of the members and their defaults are part of every table row.
struct PngSpec {
  int width = 5;
  int height = 3;
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool transparency = false;
  bool interlaced = false;
};

// Samples per pixel in a row handed to libpng. It must agree with the colour type given to
// png_set_IHDR, because libpng works out from the header how many bytes to read from each row and
// would read past a shorter one.
int PngChannels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    default:
      return 1;  // grey, palette indices
  }
}

// Sample c of pixel (x, y) of the written pictures.
uint8_t PngSample(int x, int y, int c) { return static_cast<uint8_t>(x * 40 + y * 7 + c * 60); }

// The write callback of libpng; its io pointer is the string that PngWriteFixture passed to
// png_set_write_fn, so the file grows there piece by piece.
void PngAppend(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

// Runs the libpng calls that may fail. A libpng error jumps back to the setjmp and returns,
// leaving in |out| what was written so far. The rows and the output string belong to MakePng, so
// the jump skips no destructor and MakePng still frees the libpng structs.
void PngWriteFixture(png_structp png, png_infop info, const PngSpec& s, std::string* out,
                     const std::vector<std::vector<uint8_t>>* rows) {
  if (setjmp(png_jmpbuf(png))) return;
  png_set_write_fn(png, out, PngAppend, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette entry i has the colour of PngSample(i, 0, c) and the alpha 255 - 10 * i, so entry 4
  // has alpha 215. The pixel check in the colour type test recomputes both.
  png_color palette[16];
  png_byte alphas[16];
  for (int i = 0; i < 16; ++i) {
    palette[i] = {PngSample(i, 0, 0), PngSample(i, 0, 1), PngSample(i, 0, 2)};
    alphas[i] = static_cast<png_byte>(255 - i * 10);
  }
  if (s.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 16);
  // For a palette libpng writes the sixteen alphas; for RGB it writes the single transparent
  // colour instead, here black. Both must be set before png_write_info, which writes these chunks.
  if (s.transparency) {
    png_color_16 colour = {};
    png_set_tRNS(png, info, alphas, 16, &colour);
  }
  png_write_info(png, info);
  // This gives 7 passes for Adam7 and 1 otherwise. Every pass is handed all the rows in full, and
  // libpng picks the pixels that belong to it.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (const auto& row : *rows) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
}

// A PNG written by libpng from |s|: palette images use index x, others
// PngSample values.
std::string MakePng(const PngSpec& s) {
  // Depths of 8 and 16 give 1 and 2 bytes per sample; a depth below 8 would give 0 and leave the
  // rows empty.
  const int channels = PngChannels(s.colour_type), bytes = s.bit_depth / 8;
  std::vector<std::vector<uint8_t>> rows(s.height);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // A palette index equals x, so a palette picture may be at most 16 wide to stay within the
        // entries.
        const uint8_t v = s.colour_type == PNG_COLOR_TYPE_PALETTE ? x : PngSample(x, y, c);
        // A 16-bit sample repeats the same byte, so its byte order does not matter.
        for (int b = 0; b < bytes; ++b) rows[y].push_back(v);
      }
    }
  }
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngWriteFixture(png, info, s, &out, &rows);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Appends one chunk: big-endian length, kind, body, CRC. The length counts the body alone, while
// the CRC covers kind and body, hence the joined |tagged|. A 13-byte body gets the length bytes 0,
// 0, 0, 13.
void PngChunk(std::string* out, const char* kind, const std::string& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  out->append(length, 4);
  const std::string tagged = kind + body;
  out->append(tagged);
  const uint32_t crc = vesk_base::UpdateCrc32(0, tagged.data(), tagged.size());
  const char sum[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  out->append(sum, 4);
}

// Signature and a header chunk of that size, then the end chunk: no rows.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(char(v >> shift));
  }
  // The explicit length keeps the zero bytes, at which a plain C string would end. With the two
  // sizes this makes the 13 bytes that an IHDR body must have.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  PngChunk(&png, "IHDR", ihdr);
  PngChunk(&png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  PngChunk(&png, "IEND", "");
  return png;
}

// Each accepted picture is compared pixel by pixel; a refused one only has to log its warning, so
// its alpha state in the table is unused.
TEST(ResourceTest, PngColourTypesAndWhatIsRefused) {
  struct Case {
    const char* name;
    PngSpec spec;
    bool ok;
    int alpha_state;
    const char* warning;
  };
  const Case cases[] = {
      {"rgb", {5, 3, PNG_COLOR_TYPE_RGB}, true, kAlphaNone, nullptr},
      {"rgba", {5, 3, PNG_COLOR_TYPE_RGB_ALPHA}, true, kAlphaStraight, nullptr},
      {"interlaced rgb", {9, 9, PNG_COLOR_TYPE_RGB, 8, false, true}, true, kAlphaNone, nullptr},
      {"palette", {5, 3, PNG_COLOR_TYPE_PALETTE}, true, kAlphaNone, nullptr},
      {"palette with tRNS", {5, 3, PNG_COLOR_TYPE_PALETTE, 8, true}, true, kAlphaStraight, nullptr},
      {"rgb with tRNS",
       {5, 3, PNG_COLOR_TYPE_RGB, 8, true},
       false,
       0,
       "[ParsePNGByteStream] Unsupported bit per pixel number!"},
      {"16-bit rgb",
       {5, 3, PNG_COLOR_TYPE_RGB, 16},
       false,
       0,
       "[ParsePNGByteStream] Unsupported bit per pixel number!"},
      {"grey",
       {5, 3, PNG_COLOR_TYPE_GRAY},
       false,
       0,
       "[ParsePNGByteStream] Unsupported bit per pixel number!"},
  };
  for (const Case& c : cases) {
    ImageResource resource("k");
    ResourceLogCapture log;
    ASSERT_EQ(c.ok, ParsePNGByteStream(&resource, MakePng(c.spec))) << c.name << log.text();
    if (!c.ok) {
      EXPECT_TRUE(log.Contains(c.warning)) << c.name;
      continue;
    }
    EffectImage* image = resource.image();
    ASSERT_EQ(c.spec.width, image->width()) << c.name;
    ASSERT_EQ(c.spec.height, image->height());
    EXPECT_EQ(c.alpha_state, image->alpha_state()) << c.name;
    const bool palette = c.spec.colour_type == PNG_COLOR_TYPE_PALETTE;
    for (int y = 0; y < c.spec.height; ++y) {
      for (int x = 0; x < c.spec.width; ++x) {
        // The alpha is 255 unless the file carries one, either as a fourth sample or through the
        // palette's alphas.
        const int sy = palette ? 0 : y;  // palette entry x is PngSample(x, 0, c)
        uint8_t a = 255;
        if (c.spec.colour_type == PNG_COLOR_TYPE_RGB_ALPHA) a = PngSample(x, y, 3);
        if (palette && c.spec.transparency) a = static_cast<uint8_t>(255 - x * 10);
        // Pixel() is expected as 0xAARRGGBB. In the RGBA picture, pixel (1, 2) has the samples 54,
        // 114, 174 and 234, which gives 0xEA3672AE. Samples wrap at 256: palette entry 4 has blue
        // 160 + 120 = 280, stored as 24.
        const uint32_t want = uint32_t{a} << 24 | uint32_t{PngSample(x, sy, 0)} << 16 |
                              uint32_t{PngSample(x, sy, 1)} << 8 | PngSample(x, sy, 2);
        ASSERT_EQ(want, image->Pixel(x, y)) << c.name << " " << x << "," << y;
      }
    }
  }
}

TEST(ResourceTest, BadPngBytesAreRefusedWithTheirLine) {
  const std::string good = MakePng({40, 30, PNG_COLOR_TYPE_RGB});
  const std::string grey = MakePng({40, 30, PNG_COLOR_TYPE_GRAY});
  struct Case {
    const char* name;
    std::string bytes;
    const char* warning;
  };
  // Cutting at 20 bytes leaves the signature, the IHDR chunk's length and kind, and the width
  // alone. Dropping the last 30 bytes removes the 12-byte end chunk, the CRC of the row data and
  // 14 bytes of the compressed rows. The size cases have no rows, so their refusal has to come
  // from the header: 16385 is one more than 16384, and 16384 x 4097 is one row more than 2^26
  // pixels.
  const Case cases[] = {
      {"empty", "", "[ParsePNGByteStream] File  is not recognized as a PNG file."},
      {"seven bytes", good.substr(0, 7), "is not recognized as a PNG file."},
      {"not a PNG", "GIF89a......", "is not recognized as a PNG file."},
      {"cut in the header", good.substr(0, 20), "[ParsePNGByteStream] Error during init_io."},
      {"cut in the rows", good.substr(0, good.size() - 30),
       "[ParsePNGByteStream] Error during read_image."},
      // The rows are read before their layout is judged.
      {"grey cut in the rows", grey.substr(0, grey.size() - 30),
       "[ParsePNGByteStream] Error during read_image."},
      {"wider than the bound", PngHeaderOnly(16385, 1), "is beyond the size bound."},
      {"more pixels than the bound", PngHeaderOnly(16384, 4097), "is beyond the size bound."},
  };
  for (const Case& c : cases) {
    ImageResource resource("k");
    ResourceLogCapture log;
    EXPECT_FALSE(ParsePNGByteStream(&resource, c.bytes)) << c.name;
    EXPECT_TRUE(log.Contains(c.warning)) << c.name << "\n" << log.text();
  }
}

TEST(ResourceTest, JpegDecodesOpaqueAndCorruptOnesAreRefused) {
  pixan::testing_util::JpegSpec spec;
  // Neither side is a multiple of 8, so the last blocks reach beyond the picture, and pixel (32,
  // 16), the bottom right corner, comes from such a partial block.
  spec.width = 33;
  spec.height = 17;
  const std::vector<uint8_t> jpeg = pixan::testing_util::MakeJpeg(spec);
  ImageResource resource("k");
  ASSERT_TRUE(ParseJPGByteStream(&resource, std::string(jpeg.begin(), jpeg.end())));
  EffectImage* image = resource.image();
  EXPECT_EQ(33, image->width());
  EXPECT_EQ(17, image->height());
  EXPECT_EQ(kAlphaNone, image->alpha_state());
  EXPECT_EQ(255u, image->Pixel(32, 16) >> 24);
  // Two distant pixels must differ, so a decoder that returned one flat colour would fail here.
  EXPECT_NE(image->Pixel(0, 0), image->Pixel(20, 10));

  pixan::testing_util::JpegSpec cmyk;
  cmyk.components = 4;
  const std::vector<uint8_t> four = pixan::testing_util::MakeJpeg(cmyk);
  // Half a file, bytes that are no JPEG at all, and a well-formed JPEG of four components must all
  // end in the same warning.
  for (const std::string& bytes :
       {std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), std::string(300, '\xff'),
        std::string(four.begin(), four.end())}) {
    ImageResource bad("k");
    ResourceLogCapture log;
    EXPECT_FALSE(ParseJPGByteStream(&bad, bytes));
    EXPECT_TRUE(log.Contains("[ParseJPGByteStream] Error decoding jpeg."));
  }
}

TEST(ResourceTest, WebPDecodesStraightAndACanvasLargerThanItsFrameIsRefused) {
  const int w = 7, h = 5;
  std::vector<uint32_t> argb(w * h);
  // Pixel i has red i, green 3 * i and blue 5 * i, at most 170 for i = 34, so nothing carries into
  // the next channel. The alpha 9 * i wraps from i = 29 on. Pixel 10 is 0x5A0A1E32.
  for (int i = 0; i < w * h; ++i) argb[i] = (static_cast<uint32_t>(i * 9) << 24) | (i * 0x010305u);
  webpdec::testing::LosslessWriter writer{webpdec::testing::LosslessOptions{}};
  const std::vector<uint8_t> file = writer.EncodeFile(argb, w, h);
  ImageResource resource("k");
  ASSERT_TRUE(ParseWebPByteStream(&resource, std::string(file.begin(), file.end())));
  EffectImage* image = resource.image();
  ASSERT_EQ(w, image->width());
  EXPECT_EQ(kAlphaStraight, image->alpha_state());
  // The fixture is lossless, so every pixel must match exactly, including colours under a low
  // alpha; premultiplying anywhere on the way would show here.
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(argb[i], image->Pixel(i % w, i / w)) << i;

  using webpdec::testing::Chunk;
  const std::vector<uint8_t> payload = writer.Encode(argb, w, h);
  struct Case {
    std::vector<uint8_t> bytes;
    const char* warning;
  };
  webpdec::testing::LossyFrameSpec frame;
  frame.width = w;
  frame.height = h;
  const std::vector<uint8_t> lossy = webpdec::testing::LossyFrameBytes(frame);
  // The first file declares a canvas 10 wide around a frame 7 wide. The second holds only a 7 x 5
  // picture, so its refusal can come only from the declared canvas of 20000. Twenty bytes are the
  // 12-byte RIFF header and one 8-byte chunk header, with no picture data; that row accepts any
  // error line of the parser.
  const Case cases[] = {
      {webpdec::testing::Riff(
           {Chunk("VP8X", webpdec::testing::Vp8xPayload(0, w + 3, h)), Chunk("VP8 ", lossy)}),
       "[ParseWebPByteStream] Decoded 7 x 5 pixels into an image of 10 x 5."},
      {webpdec::testing::Riff(
           {Chunk("VP8X", webpdec::testing::Vp8xPayload(0x10, 20000, 2)), Chunk("VP8L", payload)}),
       "is beyond the size bound."},
      {std::vector<uint8_t>(file.begin(), file.begin() + 20), "[ParseWebPByteStream] Error"},
      {std::vector<uint8_t>(64, 'x'), "[ParseWebPByteStream] Error parsing webp."},
  };
  for (const Case& c : cases) {
    ImageResource bad("k");
    ResourceLogCapture log;
    EXPECT_FALSE(ParseWebPByteStream(&bad, std::string(c.bytes.begin(), c.bytes.end())));
    EXPECT_TRUE(log.Contains(c.warning)) << c.warning << "\n" << log.text();
  }
}


TEST(ResourceTest, WaveHeadersAreCheckedInOrder) {
  const std::string four(4, '\x01');
  struct Case {
    const char* name;
    std::string bytes;
    const char* warning;
  };
  // Overwrites bytes of a good 48-byte file without changing its size, so a case has just the one
  // wrong field. The offsets used are 4 for the RIFF size, 8 for the form type, 16 for the format
  // length, 20 for the tag and 22 for the channels.
  auto patched = [&](size_t at, const std::string& with) {
    std::string b = TestWaveFile(1, 8000, 16, four);
    return b.replace(at, with.size(), with);
  };
  // The stated RIFF size plus 8 must equal the stream size: the good file states 40 for 48 bytes,
  // and 0x29 = 41 leads to the expected 49. The 43-byte case also breaks that rule, as it states
  // 36, so it gets its warning only while the header size is checked first.
  const Case cases[] = {
      {"43 bytes", TestWaveFile(1, 8000, 16, "").substr(0, 43),
       "The length of the audio stream is 43, which is storter than the wave format header size."},
      {"44 bytes, no data", TestWaveFile(1, 8000, 16, ""),
       "Invalid meta data for wave audio stream. sample_frequency: 8000 data_length: 0"},
      {"RIFF size one more", patched(4, std::string("\x29\0\0\0", 4)),
       "Expected length does not match stream size. Expected len: 49 stream size: 48"},
      {"not WAVE", patched(8, "AVI "), "Invalid file format. Only WAVE is currently supported."},
      {"format length 18", patched(16, std::string("\x12\0\0\0", 4)),
       "Unsupported Wave Header Format Length. Expected Length:16 Actual:18"},
      {"float samples", patched(20, std::string("\x03\0", 2)),
       "Unsupported Wave Format Tag. Expected Tag:1 Actual:3"},
      {"no channels", patched(22, std::string("\0\0", 2)),
       "Unexpected number of channels for resource: 0"},
      {"8-bit", TestWaveFile(1, 8000, 8, four), "Unexpected sample size: 8"},
      {"zero frequency", TestWaveFile(1, 0, 16, four),
       "Invalid meta data for wave audio stream. sample_frequency: 0 data_length: 4"},
  };
  for (const Case& c : cases) {
    AudioResource resource("k");
    ResourceLogCapture log;
    EXPECT_FALSE(ParseWaveByteStream(&resource, c.bytes)) << c.name;
    EXPECT_TRUE(log.Contains(c.warning)) << c.name << "\n" << log.text();
    // A refused stream must not leave samples behind.
    EXPECT_TRUE(resource.samples.empty());
  }
}

TEST(ResourceTest, WaveDataLengthIsHeldToTheBytesPresent) {
  struct Case {
    int channels;
    std::string data;
    int64_t stated;
    std::vector<int16_t> samples;
    bool warned;
  };
  // A stated length of -1 puts the true length in the header; the other values disagree with the
  // data but leave the RIFF size right, so the stream passes that check. Ten stereo bytes hold two
  // whole frames of 4 bytes and a half one, which is dropped without a warning, giving 1 and 3.
  // The lone third byte of the last mono case is dropped likewise.
  const Case cases[] = {
      {1, std::string("\x01\x00\xff\xff", 4), -1, {1, -1}, false},
      {1, std::string("\x01\x00\xff\xff", 4), 100000, {1, -1}, true},
      {2, std::string("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00", 10), -1, {1, 3}, false},
      {3, std::string("\x07\x00\x08\x00\x09\x00", 6), 0xFFFFFFFF, {7}, true},
      {1, std::string("\x01\x00\x02", 3), -1, {1}, false},
  };
  for (const Case& c : cases) {
    AudioResource resource("k");
    ResourceLogCapture log;
    ASSERT_TRUE(ParseWaveByteStream(&resource, TestWaveFile(c.channels, 22050, 16, c.data, c.stated)));
    EXPECT_EQ(c.samples, resource.samples);
    EXPECT_EQ(22050u, resource.sampling_frequency);
    EXPECT_EQ(c.warned, log.Contains("bytes present; only those are read.")) << log.text();
  }
}

// mkdtemp replaces the X characters in place, so the pattern must be a writable array. The result
// points into that array and is copied into the returned string before the array goes away.
std::string ResourceScratchDir() {
  char pattern[] = "/tmp/vesk_resource_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

// A file that cannot be opened reads as an empty string, so a failed tool run shows up in the
// caller's later checks.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ResourceTest, StereoSoxWaveKeepsItsFirstChannelAtItsFrequency) {
  if (system("command -v sox >/dev/null 2>&1") != 0) VESK_TEST_MISSING() << "sox is not installed";
  const std::string dir = ResourceScratchDir();
  const std::string wav = dir + "/stereo.wav", left = dir + "/left.raw";
  // The two channels carry different tones, 440 and 1500 Hz, so taking the second channel or
  // mixing both would not match the raw copy of channel 1.
  ASSERT_EQ(0, system(("sox -n -r 11025 -c 2 -b 16 -e signed-integer " + wav +
                       " synth 0.05 sine 440 sine 1500 && sox " + wav +
                       " -t raw -e signed-integer -b 16 -c 1 " + left + " remix 1")
                          .c_str()));
  AudioResource resource("k");
  ASSERT_TRUE(ParseWaveByteStream(&resource, ReadWholeFile(wav)));
  EXPECT_EQ(11025u, resource.sampling_frequency);
  const std::string expected = ReadWholeFile(left);
  // Two bytes per raw sample. This must hold before the memcmp below, which reads expected.size()
  // bytes from the samples.
  ASSERT_EQ(expected.size() / 2, resource.samples.size());
  EXPECT_EQ(0, std::memcmp(expected.data(), resource.samples.data(), expected.size()));
  EXPECT_EQ(0, system(("rm -rf " + dir).c_str()));
}

TEST(ResourceTest, EncodedPngIsReadBackByTheIndependentReader) {
  const int w = 21, h = 6;
  const std::string dir = ResourceScratchDir();
  for (int state : {kAlphaStraight, kAlphaPremultiplied}) {
    EffectImage image;
    ASSERT_TRUE(image.Create(w, h));
    for (int i = 0; i < w * h * 4; ++i) image.data()[i] = static_cast<uint8_t>(i * 13 + 5);
    for (int i = 0; i < w * h; ++i) {
      uint8_t* p = image.data() + 4 * i;
      // A premultiplied colour cannot exceed its alpha. Pixel 14 starts as 221, 234, 247 with
      // alpha 4 and becomes 4, 4, 4, 4.
      for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);  // a valid premultiplied pixel
    }
    image.set_alpha_state(state);
    // The old content must be gone after encoding, or the file would not begin with the PNG
    // signature.
    std::string png = "old";
    ASSERT_TRUE(EncodePng(&image, &png));
    EXPECT_EQ(kAlphaStraight, image.alpha_state());  // un-premultiplied in place
    std::string rgba;
    // Built after EncodePng, so these are the un-premultiplied values that the file should hold.
    // The image keeps its bytes as blue, green, red, alpha, and the reader is given red first.
    for (int i = 0; i < w * h; ++i) {
      const uint8_t* p = image.data() + 4 * i;
      rgba += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]),
               static_cast<char>(p[3])};
    }
    // Both streams are temporaries, closed at the end of their statements, so the files are
    // complete before the script opens them.
    std::ofstream(dir + "/image.png", std::ios::binary) << png;
    std::ofstream(dir + "/image.rgba", std::ios::binary) << rgba;
    // Without VESK_SOURCE_DIR the script is looked up from the current directory. The sizes 21 and
    // 6 in the command repeat w and h and must change with them.
    const char* source = getenv("VESK_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/demo/common/pngcheck.py";
    EXPECT_EQ(0, system(("/usr/bin/python3 '" + script + "' '" + dir + "/image.png' '" + dir +
                         "/image.rgba' 21 6")
                            .c_str()))
        << "state " << state;
    // And through our own parser.
    ImageResource resource("k");
    ASSERT_TRUE(ParsePNGByteStream(&resource, png));
    EXPECT_EQ(0, std::memcmp(image.data(), resource.image()->data(), w * h * 4));
    EXPECT_EQ(kAlphaStraight, resource.image()->alpha_state());
  }
  EXPECT_EQ(0, system(("rm -rf " + dir).c_str()));
}

TEST(ResourceTest, EncodePngRefusalsAndTheDataUri) {
  EffectImage empty;
  std::string png = "kept";
  {
    ResourceLogCapture log;
    // An image that was never created and a null one are refused with the same line, hence the
    // count of 2.
    EXPECT_FALSE(EncodePng(&empty, &png));
    EXPECT_FALSE(EncodePng(nullptr, &png));
    EXPECT_EQ(2u, log.Count("Cannot EncodePng an uninitialized image."));
  }
  EffectImage image;
  ASSERT_TRUE(image.CreateBlank(2, 2));
  {
    ResourceLogCapture log;
    // The image is valid here, so only the null output can cause the refusal.
    EXPECT_FALSE(EncodePng(&image, nullptr));
    EXPECT_TRUE(log.Contains("Cannot EncodePng to NULL png_out."));
  }
  ASSERT_TRUE(EncodePng(&image, &png));
  const std::string uri = ImageToPngDataUri(png);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(prefix, uri.substr(0, prefix.size()));
  std::string decoded;
  // Strict parsing with required padding up to the end of the buffer makes stray characters or
  // missing padding after the prefix fail the test.
  ASSERT_TRUE(vesk_base::Base64Decode(
      uri.substr(prefix.size()),
      vesk_base::B64_PARSE_STRICT | vesk_base::B64_PAD_REQUIRED | vesk_base::B64_END_AT_BUFFER,
      &decoded));
  EXPECT_EQ(png, decoded);
}

}  // namespace
}  // namespace vesk_effects
