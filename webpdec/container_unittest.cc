// The container walk and the image information: raw and RIFF inputs, the
// extended header, chunk sizes against the RIFF size and the input, the
// frame header checks, and every truncation of a file.
#include "webpdec/container.h"

#include <gtest/gtest.h>

#include "webpdec/testing/riff_writer.h"

namespace webpdec {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::FrameTag;
using testing::LosslessHeader;
using testing::Riff;
using testing::Vp8Header;
using testing::Vp8xPayload;

// Checks the container parser on byte vectors built in memory, without decoding an image. Two
// helpers feed it: this one asks for the image information through the versioned entry point, and
// Layout asks for the full chunk walk. They differ on short input: the first reports a bitstream
// error, the second not enough data. A layout points into the caller's bytes, so each vector must
// outlive the layout read from it.
WebPStatus Features(const Bytes& file, WebPImageInfo* info) {
  return WebPGetFeaturesInternal(file.data(), file.size(), info, kWebPInterfaceVersion);
}

TEST(WebpContainerTest, InitAndVersion) {
  WebPDecodeSetup setup;
  // Every 32-bit field now reads 0x7f7f7f7f, so a refused call, which must leave the setup alone,
  // can be told from an accepted one, which clears it.
  memset(&setup, 0x7f, sizeof(setup));
  EXPECT_EQ(WebPInitDecoderConfigInternal(&setup, 2), 0);
  EXPECT_EQ(setup.info.width, 0x7f7f7f7f);
  EXPECT_EQ(WebPInitDecoderConfigInternal(nullptr, 3), 0);
  EXPECT_EQ(WebPInitDecoderConfigInternal(&setup, 3), 1);
  EXPECT_EQ(setup.info.width, 0);
  EXPECT_EQ(setup.output.private_memory, nullptr);
  EXPECT_EQ(setup.options.use_scaling, 0);
  const Bytes file = Vp8Header(5, 6);
  WebPImageInfo info;
  // A wrong version, a null output and null data each count as an invalid parameter, not as a
  // bitstream error.
  EXPECT_EQ(WebPGetFeaturesInternal(file.data(), file.size(), &info, 4), kWebPInvalidParameter);
  EXPECT_EQ(WebPGetFeaturesInternal(file.data(), file.size(), nullptr, 3), kWebPInvalidParameter);
  EXPECT_EQ(WebPGetFeaturesInternal(nullptr, 0, &info, 3), kWebPInvalidParameter);
}

TEST(WebpContainerTest, ImageInformation) {
  struct Case {
    const char* name;
    Bytes file;
    WebPStatus status;
    int width, height, alpha;
  };
  const Bytes frame = Vp8Header(300, 200);
  // The sizes of failing rows are not compared. A size field carries 14 bits of length, so 0xc000
  // | 17 reads as 17. A RIFF size of 100 leaves 88 bytes for the image chunk, so a declared 1000
  // fails. The default header is 26 bytes long and the first partition must be shorter than its
  // chunk: 26 fails, 25 passes. The VP8X rows succeed with no image chunk at all, because the
  // canvas already answers the question.
  const Case cases[] = {
      {"raw key frame", frame, kWebPOk, 300, 200, 0},
      {"raw frame under 20 bytes", Vp8Header(3, 4, {}, 9), kWebPBitstreamError, 0, 0, 0},
      {"simple file", Riff({Chunk("VP8 ", frame)}), kWebPOk, 300, 200, 0},
      {"14-bit sizes", Vp8Header(0xc000 | 17, 0x4000 | 9), kWebPOk, 17, 9, 0},
      {"RIFF size beyond the file", Riff({Chunk("VP8 ", frame)}, 5000), kWebPOk, 300, 200, 0},
      {"RIFF without WEBP",
       [] {
         Bytes b = Riff({Chunk("VP8 ", Vp8Header(1, 1))});
         // Bytes 0 to 3 hold "RIFF" and 4 to 7 the size, so this spoils the first letter of
         // "WEBP".
         b[8] = 'X';
         return b;
       }(),
       kWebPBitstreamError, 0, 0, 0},
      {"RIFF size below 12", Riff({Chunk("VP8 ", frame)}, 11), kWebPBitstreamError, 0, 0, 0},
      {"under 20 bytes after RIFF", Riff({Chunk("VP8 ", Bytes(4))}), kWebPBitstreamError, 0, 0,
       0},
      {"VP8X canvas and alpha", Riff({Chunk("VP8X", Vp8xPayload(0x10, 640, 480)), Bytes(3)}),
       kWebPOk, 640, 480, 1},
      {"VP8X without alpha", Riff({Chunk("VP8X", Vp8xPayload(0x20, 7, 8))}), kWebPOk, 7, 8, 0},
      {"VP8X payload 13", Riff({Chunk("VP8X", Bytes(13))}), kWebPBitstreamError, 0, 0, 0},
      {"lossless", Riff({Chunk("VP8L", LosslessHeader(1000, 33))}), kWebPOk, 1000, 33, 1},
      {"lossless bad signature", Riff({Chunk("VP8L", LosslessHeader(10, 10, 99))}),
       kWebPBitstreamError, 0, 0, 0},
      {"raw lossless taken as VP8", LosslessHeader(10, 10, 100), kWebPBitstreamError, 0, 0, 0},
      {"image chunk above RIFF size - 12", Riff({Chunk("VP8 ", frame, 1000)}, 100),
       kWebPBitstreamError, 0, 0, 0},
      {"inter frame", Vp8Header(8, 8, FrameTag{.key_frame = false}), kWebPBitstreamError, 0, 0,
       0},
      {"profile 4", Vp8Header(8, 8, FrameTag{.profile = 4}), kWebPBitstreamError, 0, 0, 0},
      {"profile 3", Vp8Header(8, 8, FrameTag{.profile = 3}), kWebPOk, 8, 8, 0},
      {"not shown", Vp8Header(8, 8, FrameTag{.shown = false}), kWebPBitstreamError, 0, 0, 0},
      {"first partition as long as the chunk", Vp8Header(8, 8, FrameTag{.partition_length = 26}),
       kWebPBitstreamError, 0, 0, 0},
      {"first partition one shorter", Vp8Header(8, 8, FrameTag{.partition_length = 25}), kWebPOk,
       8, 8, 0},
      {"bad start code",
       [] {
         Bytes b = Vp8Header(8, 8);
         // The frame tag takes bytes 0 to 2 and the start code bytes 3 to 5, so this changes the
         // middle byte of the start code.
         b[4] = 0x02;
         return b;
       }(),
       kWebPBitstreamError, 0, 0, 0},
  };
  for (const Case& c : cases) {
    WebPImageInfo info;
    // The fill makes a field that the parser forgets to write show up as 0x55555555; the check on
    // the reserved words below depends on it.
    memset(&info, 0x55, sizeof(info));
    EXPECT_EQ(Features(c.file, &info), c.status) << c.name;
    if (c.status != kWebPOk) continue;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
    EXPECT_EQ(info.has_alpha, c.alpha) << c.name;
    EXPECT_EQ(info.reserved[3], 0) << c.name;
  }
  // ReadBitstreamInfo itself reports the short input as not enough data.
  WebPImageInfo info;
  // These are the bytes of the short raw frame in the table, where the outer call turned the same
  // condition into a bitstream error.
  const Bytes shortfile = Vp8Header(3, 4, {}, 9);
  EXPECT_EQ(ReadBitstreamInfo(shortfile.data(), shortfile.size(), &info), kWebPNotEnoughData);
}

WebPStatus Layout(const Bytes& file, WebPChunkLayout* layout) {
  *layout = WebPChunkLayout{};
  // The layout was cleared just above, so one object can serve several files without keeping an
  // alpha pointer from the file before.
  layout->data = file.data();
  layout->size = file.size();
  return ParseChunkLayout(layout);
}

TEST(WebpContainerTest, ChunkLayout) {
  const Bytes frame = Vp8Header(16, 16);
  // An odd ALPH chunk, its pad byte, an unknown chunk and the frame.
  const Bytes file = Riff({Chunk("VP8X", Vp8xPayload(0x10, 16, 16)), Chunk("ALPH", Bytes(5, 9)),
                           Chunk("ALPH", Bytes(3, 7)), Chunk("EXIF", Bytes(2)),
                           Chunk("VP8 ", frame)});
  WebPChunkLayout layout;
  ASSERT_EQ(Layout(file, &layout), kWebPOk);
  // The offset counts from the start of the file to the payload, past the chunk header. The frame
  // is the last chunk and has no pad byte, so its payload ends where the file ends.
  EXPECT_EQ(layout.offset, file.size() - frame.size());
  EXPECT_EQ(layout.image_size, frame.size());
  EXPECT_EQ(layout.alpha_size, 3u);  // the later ALPH replaces the earlier
  ASSERT_NE(layout.alpha, nullptr);
  EXPECT_EQ(layout.alpha[0], 7);
  // The RIFF size does not count its own 4 bytes or the "RIFF" tag before it.
  EXPECT_EQ(layout.riff_size, file.size() - 8);
  EXPECT_EQ(layout.lossless, 0);

  const Bytes simple = Riff({Chunk("VP8L", LosslessHeader(4, 4))});
  ASSERT_EQ(Layout(simple, &layout), kWebPOk);
  EXPECT_EQ(layout.lossless, 1);
  // 12 bytes of RIFF header and 8 bytes of chunk header come before the payload.
  EXPECT_EQ(layout.offset, 20u);
  EXPECT_EQ(layout.alpha, nullptr);

  struct Bad {
    const char* name;
    Bytes file;
    WebPStatus status;
  };
  // In the first row the bytes are all present but "WEBP", the VP8X chunk and the ALPH chunk need
  // 4 + 20 + 48 = 72 bytes against a RIFF size of 60, hence a bitstream error. In the VP8X file
  // with a lossless chunk, the walk looks only for "VP8 ", so it passes over the "VP8L" chunk and
  // runs out of input.
  const Bad bad[] = {
      {"chunk past the RIFF size",
       Riff({Chunk("VP8X", Vp8xPayload(0, 16, 16)), Chunk("ALPH", Bytes(40)), Chunk("VP8 ", frame)},
            60),
       kWebPBitstreamError},
      {"VP8 chunk not wholly in memory",
       [&] {
         Bytes b = Riff({Chunk("VP8X", Vp8xPayload(0, 16, 16)), Chunk("VP8 ", frame)});
         // The chunk header still declares the full length, so one missing byte is enough to fail
         // the walk.
         b.resize(b.size() - 1);
         return b;
       }(),
       kWebPNotEnoughData},
      {"lossless in a VP8X file",
       Riff({Chunk("VP8X", Vp8xPayload(0, 4, 4)), Chunk("VP8L", LosslessHeader(4, 4))}),
       kWebPNotEnoughData},
      {"RIFF without WEBP",
       [&] {
         Bytes b = Riff({Chunk("VP8 ", frame)});
         b[9] = 'Q';
         return b;
       }(),
       kWebPBitstreamError},
      {"under 12 bytes", Bytes(11), kWebPNotEnoughData},
  };
  for (const Bad& b : bad) EXPECT_EQ(Layout(b.file, &layout), b.status) << b.name;
}

TEST(WebpContainerTest, EveryTruncationGivesAStatus) {
  const Bytes file = Riff({Chunk("VP8X", Vp8xPayload(0x10, 16, 16)), Chunk("ALPH", Bytes(5, 9)),
                           Chunk("VP8 ", Vp8Header(16, 16))});
  for (size_t n = 1; n <= file.size(); ++n) {
    // A copy makes the vector itself end at the cut, instead of having the rest of the file behind
    // it.
    const Bytes cut(file.begin(), file.begin() + n);
    WebPImageInfo info;
    const WebPStatus features = Features(cut, &info);
    WebPChunkLayout layout;
    const WebPStatus walk = Layout(cut, &layout);
    if (n == file.size()) {
      EXPECT_EQ(features, kWebPOk);
      EXPECT_EQ(walk, kWebPOk);
    } else {
      // The frame is the last chunk and must lie wholly in the input, so the walk succeeds only on
      // the full file.
      EXPECT_NE(walk, kWebPOk) << n;
      // The canvas is known once the VP8X chunk is whole.
      EXPECT_EQ(features, n >= 32 ? kWebPOk : kWebPBitstreamError) << n;
    }
  }
}

}  // namespace
}  // namespace webpdec
