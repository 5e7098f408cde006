/*
 * Checks the pixel and format layer on plain memory, with no daemon: format pods, frame
 * compaction, and conversion to I420 or to sample bytes. Format cases build a pod in a stack
 * buffer, parse it and compare the resulting list, order included. Conversion cases go from a
 * generated I420 picture through PwPictureToFrame into a frame, then through PwFrameConverter back
 * to I420, and measure how much was lost. Refusals are checked through fragments of the reason
 * text, so rewording a message can fail a test here.
 */
#include "platform/pipewire/pwformat.h"

#include <turbojpeg.h>

#include <cmath>

#include <gtest/gtest.h>
#include <spa/param/format.h>
#include <spa/param/video/format.h>
#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

namespace platform {
namespace {

// The rate defaults to 30/1. Cases where another rate is expected pass it, such as 60 for the top
// of a list or 0 and 1 for no rate.
PwVideoFormat PwTestFormat(PwPixels pixels, int width, int height, int num = 30, int den = 1) {
  PwVideoFormat f;
  f.pixels = pixels;
  f.width = width;
  f.height = height;
  f.rate_num = num;
  f.rate_den = den;
  return f;
}

// Peak signal-to-noise ratio in dB over n bytes, 10 * log10(255^2 * n / squared error). Equal
// input gives 99 instead of a division by zero. A threshold of 99 therefore asks for identical
// bytes at these sizes: one sample off by one among 3072 already gives about 83.
double PwTestPsnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (static_cast<double>(a[i]) - b[i]) * (a[i] - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

// The pod macros take rectangles and fractions by address, so these are named objects and not
// literals. kPwHuge is offered in a size list below and must not appear in the result.
const spa_rectangle kPwVga{640, 480}, kPwHd{1280, 720}, kPwQvga{320, 240}, kPwSmall{160, 120},
    kPwFull{1920, 1080}, kPwHuge{100000, 480};
const spa_fraction kPwR30{30, 1}, kPwR15{15, 1}, kPwR60{60, 1}, kPwR0{0, 1};

TEST(PwFormatTest, EnumFormatParamsBecomeTheFormatsTaken) {
  uint8_t buffer[4096];
  struct Case {
    const char* what;
    const spa_pod* (*build)(spa_pod_builder*);
    std::vector<PwVideoFormat> want;
  };
  const Case cases[] = {
      {"one fixed raw format",
       [](spa_pod_builder* b) {
         // Plain values with no choice around them, which must give exactly one format.
         return static_cast<const spa_pod*>(spa_pod_builder_add_object(
             b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
             SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
             SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
             SPA_POD_Id(SPA_VIDEO_FORMAT_YUY2), SPA_FORMAT_VIDEO_size,
             SPA_POD_Rectangle(&kPwVga), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&kPwR30)));
       },
       {PwTestFormat(PwPixels::kYUY2, 640, 480)}},
      {"enumerated forms, sizes and rates: the forms taken at each size, at the top rate",
       [](spa_pod_builder* b) {
         // An enum choice starts with its default and the count includes it, so NV12, 640x480 and
         // 15/1 are written twice but expected once. YV12 and the 100000 wide size drop out,
         // leaving two forms at two sizes. All four carry 60/1, the higher of the two rates.
         return static_cast<const spa_pod*>(spa_pod_builder_add_object(
             b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
             SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
             SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
             SPA_POD_CHOICE_ENUM_Id(4, SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_NV12,
                                    SPA_VIDEO_FORMAT_YV12, SPA_VIDEO_FORMAT_BGRx),
             SPA_FORMAT_VIDEO_size,
             SPA_POD_CHOICE_ENUM_Rectangle(4, &kPwVga, &kPwVga, &kPwHuge, &kPwQvga),
             SPA_FORMAT_VIDEO_framerate,
             SPA_POD_CHOICE_ENUM_Fraction(3, &kPwR15, &kPwR15, &kPwR60)));
       },
       {PwTestFormat(PwPixels::kNV12, 640, 480, 60), PwTestFormat(PwPixels::kNV12, 320, 240, 60),
        PwTestFormat(PwPixels::kBGRx, 640, 480, 60), PwTestFormat(PwPixels::kBGRx, 320, 240, 60)}},
      {"MJPG with ranges: the default size and the usual ones inside",
       [](spa_pod_builder* b) {
         // A range is default, minimum, maximum. The default 640x480 comes first, then 1280x720
         // and 320x240 from inside the bounds; the bounds themselves, 160x120 and 1920x1080, are
         // not listed. The pod has no pixel format property, since the subtype already says MJPG.
         return static_cast<const spa_pod*>(spa_pod_builder_add_object(
             b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
             SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
             SPA_POD_Id(SPA_MEDIA_SUBTYPE_mjpg), SPA_FORMAT_VIDEO_size,
             SPA_POD_CHOICE_RANGE_Rectangle(&kPwVga, &kPwSmall, &kPwFull), SPA_FORMAT_VIDEO_framerate,
             SPA_POD_CHOICE_RANGE_Fraction(&kPwR30, &kPwR0, &kPwR30)));
       },
       {PwTestFormat(PwPixels::kMJPG, 640, 480), PwTestFormat(PwPixels::kMJPG, 1280, 720),
        PwTestFormat(PwPixels::kMJPG, 320, 240)}},
      {"no rate: 0/1",
       [](spa_pod_builder* b) {
         // The framerate property is left out altogether, and the format is still listed, with 0/1
         // as its rate.
         return static_cast<const spa_pod*>(spa_pod_builder_add_object(
             b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
             SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
             SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
             SPA_POD_Id(SPA_VIDEO_FORMAT_I420), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&kPwHd)));
       },
       {PwTestFormat(PwPixels::kI420, 1280, 720, 0, 1)}},
      {"audio, and a video subtype not taken",
       [](spa_pod_builder* b) {
         // The pod is well formed and has a size, so the empty list comes from the subtype.
         return static_cast<const spa_pod*>(spa_pod_builder_add_object(
             b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
             SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
             SPA_POD_Id(SPA_MEDIA_SUBTYPE_h264), SPA_FORMAT_VIDEO_size,
             SPA_POD_Rectangle(&kPwVga)));
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer is shared by the cases, so a pod stays readable until the next pass builds over
    // it.
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* pod = c.build(&b);
    // The builder returns null when the object does not fit in the buffer.
    ASSERT_NE(pod, nullptr);
    std::vector<PwVideoFormat> got;
    PwParseEnumFormat(pod, &got);
    EXPECT_EQ(got, c.want);
  }
}

TEST(PwFormatTest, AFormatBuiltParsesBackAndAMalformedChoiceIsSkipped) {
  // One raw form and MJPG, the two shapes a format pod takes here. The rate 30000/1001 shows that
  // numerator and denominator are kept as they are and not rounded to 30.
  for (const PwVideoFormat& f : {PwTestFormat(PwPixels::kRGBA, 320, 240, 15), PwTestFormat(PwPixels::kMJPG, 1280,
                                                                          720, 30000, 1001)}) {
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* pod = PwBuildFormat(&b, SPA_PARAM_Format, f);
    ASSERT_NE(pod, nullptr);
    PwVideoFormat back;
    ASSERT_TRUE(PwParseFormat(pod, &back));
    EXPECT_EQ(back, f);
    // A pod of fixed values must also read as an enumeration with one entry.
    std::vector<PwVideoFormat> listed;
    PwParseEnumFormat(pod, &listed);
    EXPECT_EQ(listed, std::vector<PwVideoFormat>{f});
  }
  // A size choice whose child claims 4 bytes a rectangle, and one too short
  // for its own header: nothing is read from either.
  uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* pod = PwBuildFormat(&b, SPA_PARAM_EnumFormat, PwTestFormat(PwPixels::kYUY2, 640, 480));
  // The pod is copied so that it can be altered. SPA_POD_SIZE counts the pod's header as well as
  // its body, so the copy is complete.
  std::vector<uint8_t> bad(reinterpret_cast<const uint8_t*>(pod),
                           reinterpret_cast<const uint8_t*>(pod) + SPA_POD_SIZE(pod));
  auto* obj = reinterpret_cast<spa_pod_object*>(bad.data());
  spa_pod_prop* prop;
  SPA_POD_OBJECT_FOREACH(obj, prop) {
    // The type changes while the body stays. A plain rectangle has a body of 8 bytes, but a choice
    // needs 16 for its type, flags and child header, so a parser that trusted the type would read
    // past the value.
    if (prop->key == SPA_FORMAT_VIDEO_size) prop->value.type = SPA_TYPE_Choice;
  }
  std::vector<PwVideoFormat> got;
  PwParseEnumFormat(reinterpret_cast<const spa_pod*>(bad.data()), &got);
  // A format whose size cannot be read is left out, not listed with a guessed size.
  EXPECT_TRUE(got.empty());
}

TEST(PwFormatTest, FramesAreCompactedOrRefusedAgainstTheAgreedPicture) {
  // A 4x2 I420 frame is 8 bytes of Y, 2 of U and 2 of V, 12 in all. In one block with a luma
  // stride of 6, Y takes 12 bytes, U starts at 12 and V at 15.
  const PwVideoFormat i420 = PwTestFormat(PwPixels::kI420, 4, 2);
  const PwVideoFormat yuy2 = PwTestFormat(PwPixels::kYUY2, 4, 2);
  // Y rows of 4 with a stride of 6, then chroma rows of 2 with a stride of 3.
  const std::vector<uint8_t> padded = {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0, 9, 10, 0, 11, 12, 0};
  const std::vector<uint8_t> y = {1, 2, 3, 4, 5, 6, 7, 8}, u = {9, 10}, v = {11, 12};
  const std::vector<uint8_t> compact = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Four pixels by two rows at two bytes a pixel make 16 bytes, so a full row is 8.
  const std::vector<uint8_t> packed(16, 7);
  const struct {
    const char* what;
    PwVideoFormat format;
    // The planes point into the vectors above, which must stay alive and unchanged while the cases
    // run. The last V row of the padded block ends at 15 + 2 = 17, so 17 of its 18 bytes are
    // enough and 16 are refused.
    std::vector<PwPlane> planes;
    bool ok;
    std::vector<uint8_t> want;
  } cases[] = {
      {"one block with padded rows", i420, {{padded.data(), padded.size(), 6}}, true, compact},
      {"a block a plane", i420,
       {{y.data(), y.size(), 4}, {u.data(), u.size(), 0}, {v.data(), v.size(), 2}}, true, compact},
      {"padding after the last row left out", i420, {{padded.data(), padded.size() - 1, 6}}, true,
       compact},
      {"a block short of the last row", i420, {{padded.data(), padded.size() - 2, 6}}, false, {}},
      {"a stride narrower than a row", yuy2, {{packed.data(), packed.size(), 4}}, false, {}},
      {"packed rows", yuy2, {{packed.data(), packed.size(), 8}}, true, packed},
      {"half a packed frame", yuy2, {{packed.data(), 8, 8}}, false, {}},
      {"an empty MJPG frame", PwTestFormat(PwPixels::kMJPG, 4, 2), {{packed.data(), 0, 0}}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out;
    std::string why;
    EXPECT_EQ(PwCompactFrame(c.format, c.planes.data(), static_cast<int>(c.planes.size()), &out,
                             &why),
              c.ok)
        << why;
    // The output is compared only on success; a refusal has to give a reason instead.
    if (c.ok) {
      EXPECT_EQ(out, c.want);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(PwFormatTest, EachFormConvertsToTheSourcesI420) {
  // The picture is 64 * 48 = 3072 bytes of Y followed by 1536 of chroma, 4608 in all.
  const int w = 64, h = 48;
  std::vector<uint8_t> picture;
  // A band of the numbered blocks does not fit: the ramp and the colour do.
  PwTestPicture(w, h, 5, &picture);
  const struct {
    // The YUV forms must come back byte for byte, which 99 dB stands for. RGB forms lose a little
    // to rounding and the shared chroma, and MJPG loses more to compression.
    PwPixels pixels;
    double luma_db, chroma_db;
  } cases[] = {{PwPixels::kI420, 99, 99}, {PwPixels::kNV12, 99, 99}, {PwPixels::kYUY2, 99, 99},
               {PwPixels::kUYVY, 99, 99}, {PwPixels::kRGB, 45, 40},  {PwPixels::kBGR, 45, 40},
               {PwPixels::kRGBx, 45, 40}, {PwPixels::kxBGR, 45, 40}, {PwPixels::kARGB, 45, 40},
               {PwPixels::kMJPG, 38, 38}};
  // One converter serves the whole table, so going from one pixel form to the next is covered too.
  PwFrameConverter converter;
  for (const auto& c : cases) {
    SCOPED_TRACE(PwPixelsName(c.pixels));
    const PwVideoFormat f = PwTestFormat(c.pixels, w, h);
    std::vector<uint8_t> frame, i420;
    ASSERT_TRUE(PwPictureToFrame(f, picture, &frame));
    std::string why;
    ASSERT_TRUE(converter.ToI420(f, frame.data(), frame.size(), &i420, &why)) << why;
    ASSERT_EQ(i420.size(), picture.size());
    // Luma and chroma are measured apart, so that damage to the smaller chroma planes is not
    // hidden by good luma.
    EXPECT_GE(PwTestPsnr(i420.data(), picture.data(), w * h), c.luma_db);
    EXPECT_GE(PwTestPsnr(i420.data() + w * h, picture.data() + w * h, picture.size() - w * h),
              c.chroma_db);
    // Into a buffer of the caller's, the same bytes; too little room is
    // refused before a byte is written.
    ASSERT_EQ(PwI420Size(f), picture.size());
    // The buffer is one byte longer than the size passed in. That last byte is a guard: it must
    // still hold 0xA5 after the conversion, and is removed before the bytes are compared.
    std::vector<uint8_t> into(picture.size() + 1, 0xA5);
    ASSERT_TRUE(converter.ToI420(f, frame.data(), frame.size(), into.data(), picture.size(),
                                 &why))
        << why;
    EXPECT_EQ(0xA5, into.back());
    into.pop_back();
    EXPECT_EQ(into, i420);
    // One byte too few, 4607 for 4608. The buffer must still be all 0xA5 afterwards, which shows
    // that the size is checked before writing starts.
    std::vector<uint8_t> small(picture.size() - 1, 0xA5);
    EXPECT_FALSE(converter.ToI420(f, frame.data(), frame.size(), small.data(), small.size(),
                                  &why));
    EXPECT_NE(why.find("room for 4607 bytes, not the 4608"), std::string::npos) << why;
    EXPECT_EQ(std::vector<uint8_t>(small.size(), 0xA5), small);
  }
  EXPECT_EQ(0u, PwI420Size(PwTestFormat(PwPixels::kI420, 0, 4)));
  // Odd sides round the chroma up: 3x3 has 9 bytes of Y and two planes of 2x2, so 9 + 4 + 4 = 17.
  EXPECT_EQ(17u, PwI420Size(PwTestFormat(PwPixels::kYUY2, 3, 3)));
}

TEST(PwFormatTest, SamplesAreTheFiltersForms) {
  const int w = 4, h = 2;
  std::vector<uint8_t> picture, frame, sample, i420;
  PwTestPicture(w, h, 0, &picture);
  PwFrameConverter converter;
  std::string why;
  // NV12 comes as I420.
  ASSERT_TRUE(PwPictureToFrame(PwTestFormat(PwPixels::kNV12, w, h), picture, &frame));
  ASSERT_TRUE(converter.ToSample(PwTestFormat(PwPixels::kNV12, w, h), frame.data(), frame.size(), &sample,
                                 &why));
  // The picture is I420 already, so splitting NV12's interleaved chroma must give back the very
  // same bytes.
  EXPECT_EQ(sample, picture);
  // An RGB form comes as bottom-up B, G, R rows.
  const std::vector<uint8_t> rgbx = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0,
                                     13, 14, 15, 0, 16, 17, 18, 0, 19, 20, 21, 0, 22, 23, 24, 0};
  ASSERT_TRUE(converter.ToSample(PwTestFormat(PwPixels::kRGBx, w, h), rgbx.data(), rgbx.size(), &sample,
                                 &why));
  // The lower row starts with 13, 14, 15 and comes out first as 15, 14, 13; the fourth byte of a
  // pixel is dropped. A row is 12 bytes, already a multiple of 4, so row padding does not arise at
  // this width.
  EXPECT_EQ(sample, (std::vector<uint8_t>{15, 14, 13, 18, 17, 16, 21, 20, 19, 24, 23, 22,
                                          3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
  EXPECT_STREQ(PwSampleSubtype(PwPixels::kRGBx), "RGB24");
  EXPECT_STREQ(PwSampleSubtype(PwPixels::kNV12), "I420");
  // A raw frame of another size is refused either way.
  EXPECT_FALSE(converter.ToSample(PwTestFormat(PwPixels::kYUY2, w, h), rgbx.data(), 15, &sample, &why));
  // A YUY2 frame of 4x2 needs 16 bytes, and 15 is one short.
  EXPECT_FALSE(converter.ToI420(PwTestFormat(PwPixels::kYUY2, w, h), rgbx.data(), 15, &i420, &why));
  EXPECT_NE(why.find("not the 16"), std::string::npos) << why;
}

// A JPEG of |w| x |h| at |subsamp| from a smooth RGB picture.
std::vector<uint8_t> PwTestJpeg(int w, int h, int subsamp) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  // The value is three times the column plus the channel, the same in each row. Byte 5 is pixel 1,
  // channel 2, so 5; at 64 columns the largest is 63 * 3 + 2 = 191, so nothing wraps.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i / 3) % w * 3 + i % 3);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means rows without padding. With a null output pointer the library allocates the
  // JPEG itself, so the bytes are copied into a vector before tjFree releases them.
  tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, subsamp, 90, 0);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

TEST(PwFormatTest, MjpgFramesAreDecodedOrRefusedWithAReason) {
  const PwVideoFormat vga = PwTestFormat(PwPixels::kMJPG, 64, 48);
  const std::vector<uint8_t> j420 = PwTestJpeg(64, 48, TJSAMP_420), j422 = PwTestJpeg(64, 48, TJSAMP_422),
                             grey = PwTestJpeg(64, 48, TJSAMP_GRAY), other = PwTestJpeg(32, 24, TJSAMP_420);
  // Start and end markers stand around 198 bytes of filler, so the failure has to come from
  // decoding and not from a missing marker.
  std::vector<uint8_t> garbage = {0xFF, 0xD8};
  garbage.resize(200, 0x55);
  garbage.push_back(0xFF);
  garbage.push_back(0xD9);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* why;  // null: decoded
  } cases[] = {
      {"4:2:0", j420, nullptr},
      {"4:2:2, its chroma averaged down", j422, nullptr},
      {"grey", grey, nullptr},
      {"cut short", std::vector<uint8_t>(j420.begin(), j420.begin() + j420.size() / 2),
       "truncated"},
      {"of another size", other, "not the negotiated"},
      {"without a start-of-image marker", std::vector<uint8_t>(j420.begin() + 2, j420.end()),
       "start-of-image"},
      {"marked but not a JPEG", garbage, "MJPG frame"},
  };
  PwFrameConverter converter;
  std::vector<uint8_t> i420, reference;
  std::string why;
  // The 4:2:0 decode is the yardstick for the other samplings, which were made from the same RGB
  // picture.
  ASSERT_TRUE(converter.ToI420(vga, j420.data(), j420.size(), &reference, &why)) << why;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that a reason left by an earlier case cannot satisfy this one.
    why.clear();
    const bool ok = converter.ToI420(vga, c.bytes.data(), c.bytes.size(), &i420, &why);
    EXPECT_EQ(ok, c.why == nullptr) << why;
    if (c.why != nullptr) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    } else {
      // Luma only: the grey JPEG has no chroma to compare.
      EXPECT_GE(PwTestPsnr(i420.data(), reference.data(), 64 * 48), 35);
    }
  }
  ASSERT_TRUE(converter.ToI420(vga, grey.data(), grey.size(), &i420, &why));
  // The last byte belongs to the V plane, where 128 means no colour.
  EXPECT_EQ(i420.back(), 128);
}

}  // namespace
}  // namespace platform
