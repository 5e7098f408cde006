/*
 * Tests of the VP8 decoder through its C-style interface: init, decode, frame fetch, controls and
 * destroy, plus the image allocator. Most decoder tests build a small key frame with FlatKeyFrame
 * and run it through Context, which initialises a decoder when made and destroys it when it goes
 * out of scope. Calls on one context build on each other: a key frame has to decode before there
 * is an image or a reference to read, and a refused packet is followed by a good one to show that
 * decoding recovers. Expected statuses are exact, so a reordered check in the decoder shows up
 * here.
 */
#include "vpk/vpk_codec.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_memory.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace {

// A 32×16 key frame of two skipped DC macroblocks: 128 everywhere.
vp8_test_packet FlatKeyPacket(int width = 32, int height = 16) {
  return vp8_test_skipped_key_frame(width, height, VP8_DC_PRED, VP8_DC_PRED);
}

std::vector<uint8_t> FlatKeyFrame(int width = 32, int height = 16) {
  return FlatKeyPacket(width, height).bytes;
}

// Ties a codec context to a scope. The constructor uses EXPECT because a fatal ASSERT returns from
// its function, which a constructor does not allow; a failed init is therefore reported and the
// test goes on.
struct Context {
  vpk_codec_context ctx;
  explicit Context(int flags = 0, const vpk_dec_config* cfg = nullptr) {
    EXPECT_EQ(
        vpk_codec_dec_init_ver(&ctx, vpk_codec_vp8_dx(), cfg, flags, VPK_DECODER_ABI_VERSION),
        VPK_STATUS_OK);
  }
  ~Context() { vpk_codec_destroy(&ctx); }
  int Decode(const std::vector<uint8_t>& bytes) {
    // An empty vector goes in as a null pointer with size 0. That pair is the empty packet, while
    // null with a non-zero size is a bad parameter.
    return vpk_codec_decode(&ctx, bytes.empty() ? nullptr : bytes.data(),
                            static_cast<unsigned>(bytes.size()), nullptr, 0);
  }
  vpk_img* Image() {
    // The iterator has to start at null. The second fetch reuses it and must find nothing, so one
    // decode yields at most one image.
    vpk_codec_iter iter = nullptr;
    vpk_img* img = vpk_codec_get_frame(&ctx, &iter);
    if (img != nullptr) {
      EXPECT_EQ(vpk_codec_get_frame(&ctx, &iter), nullptr);
    }
    return img;
  }
};

TEST(VpkCodecTest, InitChecksInOrder) {
  const vpk_codec_interface* dx = vpk_codec_vp8_dx();
  EXPECT_STREQ(dx->name, "Drovo Project VP8 Decoder v1.1.0");
  EXPECT_EQ(dx->caps, 0x1C0001);
  // Copies of the real interface with one field changed, so each can fail for one reason.
  vpk_codec_interface old_abi = *dx;
  old_abi.abi_version = 3;
  vpk_codec_interface not_decoder = *dx;
  not_decoder.caps = 0;
  vpk_codec_context ctx;
  // Each row up to the last has one thing wrong, so its status shows which check answered. The
  // last row combines three flags that the decoder does support.
  struct Case {
    const vpk_codec_interface* iface;
    int flags, ver, status;
  } cases[] = {
      {dx, 0, VPK_ENCODER_ABI_VERSION, VPK_STATUS_ABI_MISMATCH},
      {nullptr, 0, VPK_DECODER_ABI_VERSION, VPK_STATUS_BAD_PARAM},
      {&old_abi, 0, VPK_DECODER_ABI_VERSION, VPK_STATUS_ABI_MISMATCH},
      {&not_decoder, 0, VPK_DECODER_ABI_VERSION, VPK_STATUS_INCAPABLE},
      {dx, VPK_INIT_EXT_MEMORY, VPK_DECODER_ABI_VERSION, VPK_STATUS_INCAPABLE},
      {dx, VPK_INIT_POSTPROC | VPK_INIT_ERROR_CONCEALMENT | VPK_INIT_INPUT_FRAGMENTS,
       VPK_DECODER_ABI_VERSION, VPK_STATUS_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vpk_codec_dec_init_ver(&ctx, c.iface, nullptr, c.flags, c.ver), c.status);
    if (c.status == VPK_STATUS_OK) {
      EXPECT_STREQ(ctx.name, dx->name);
      EXPECT_EQ(vpk_codec_destroy(&ctx), VPK_STATUS_OK);
      // The first destroy leaves priv null, and a second one on the same context is reported as an
      // error.
      EXPECT_EQ(ctx.priv, nullptr);
      EXPECT_EQ(vpk_codec_destroy(&ctx), VPK_STATUS_ERROR);
    }
  }
  EXPECT_EQ(vpk_codec_dec_init_ver(nullptr, dx, nullptr, 0, VPK_DECODER_ABI_VERSION),
            VPK_STATUS_BAD_PARAM);
  EXPECT_EQ(vpk_codec_destroy(nullptr), VPK_STATUS_BAD_PARAM);
}

TEST(VpkCodecTest, DecodesAndHandsOutOneImage) {
  Context c;
  const std::vector<uint8_t> key = FlatKeyFrame();
  ASSERT_EQ(c.Decode(key), VPK_STATUS_OK);
  vpk_img* img = c.Image();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->fmt, VPK_IMG_I420);
  EXPECT_EQ(img->d_w, 32u);
  EXPECT_EQ(img->d_h, 16u);
  // 80 is the 16 visible rows plus 64 more: h covers rows outside the picture, d_h only the shown
  // ones.
  EXPECT_EQ(img->h, 80u);
  EXPECT_EQ(img->w, static_cast<unsigned>(img->stride[VPK_PLANE_Y]));
  // Bits per pixel in 4:2:0: 8 for luma, and 8 / 4 = 2 for each of the two chroma planes, 8 + 2 +
  // 2 = 12.
  EXPECT_EQ(img->bps, 12);
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 32; ++x) ASSERT_EQ(img->planes[0][y * img->stride[0] + x], 128);
  }
  int value = -1;
  EXPECT_EQ(vpk_codec_control_(&c.ctx, VP8_CTRL_GET_LAST_REF_UPDATES, &value), VPK_STATUS_OK);
  // One bit for each reference buffer, 1 + 2 + 4 = 7: a key frame refreshes last, golden and
  // alt-ref together.
  EXPECT_EQ(value, 7);
  EXPECT_EQ(vpk_codec_control_(&c.ctx, VP8_CTRL_GET_FRAME_CORRUPTED, &value), VPK_STATUS_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(vpk_codec_control_(&c.ctx, VP8_CTRL_GET_LAST_REF_USED, &value), VPK_STATUS_OK);
  // A key frame predicts from no reference, so no bit is set.
  EXPECT_EQ(value, 0);

  // Too short, then an empty frame: no image, the last frame is corrupt.
  EXPECT_EQ(c.Decode(std::vector<uint8_t>(key.begin(), key.begin() + 2)),
            VPK_STATUS_CORRUPT_FRAME);
  EXPECT_STREQ(c.ctx.priv->err_detail, "Truncated packet");
  EXPECT_EQ(c.Image(), nullptr);
  // The empty packet itself is accepted with OK. The loss shows only in the missing image and in
  // the corrupted flag read below.
  EXPECT_EQ(c.Decode({}), VPK_STATUS_OK);
  EXPECT_EQ(c.Image(), nullptr);
  EXPECT_EQ(vpk_codec_control_(&c.ctx, VP8_CTRL_GET_FRAME_CORRUPTED, &value), VPK_STATUS_OK);
  EXPECT_EQ(value, 1);
}

// A decoder instance that could not be made is reported, and the next key
// frame makes it again: the context never answers OK without decoding.
TEST(VpkCodecTest, FailedCreationIsRetriedAtTheNextKeyFrame) {
  Context c;
  const std::vector<uint8_t> key = FlatKeyFrame();
  // Allocation failure is switched on around a single decode. The result is kept in a variable and
  // the hook reset to -1 first, since the later decode of the same key frame has to get its
  // memory.
  vp8_mem_fail_after_for_testing(0);
  const int failed = c.Decode(key);
  vp8_mem_fail_after_for_testing(-1);
  EXPECT_EQ(failed, VPK_STATUS_ERROR);
  EXPECT_EQ(c.Image(), nullptr);
  // The lowest bit of the first byte is 1 for an inter frame. Such a frame cannot restart the
  // decoder, so the earlier failure is still reported.
  EXPECT_EQ(c.Decode(std::vector<uint8_t>(12, 0x01)), VPK_STATUS_ERROR);  // an inter frame
  ASSERT_EQ(c.Decode(key), VPK_STATUS_OK);
  EXPECT_NE(c.Image(), nullptr);
}

TEST(VpkCodecTest, BadInputAtTheInterface) {
  const std::vector<uint8_t> key = FlatKeyFrame();
  {
    Context c;
    // Nine bytes, an inter frame first, a wrong start code.
    EXPECT_EQ(c.Decode(std::vector<uint8_t>(key.begin(), key.begin() + 9)),
              VPK_STATUS_BAD_BITSTREAM);
    std::vector<uint8_t> inter = key;
    // Bit 0 of the first byte is clear in a key frame; setting it makes the same bytes an inter
    // frame, with no key frame decoded before it.
    inter[0] |= 1;
    EXPECT_EQ(c.Decode(inter), VPK_STATUS_BAD_BITSTREAM);
    std::vector<uint8_t> code = key;
    // Bytes 3 to 5 hold the key-frame start code, whose last byte is 0x2A, that is 42; 43 misses
    // it by one.
    code[5] = 43;
    EXPECT_EQ(c.Decode(code), VPK_STATUS_BAD_BITSTREAM);
    EXPECT_EQ(c.Image(), nullptr);
    EXPECT_EQ(vpk_codec_decode(&c.ctx, nullptr, 5, nullptr, 0), VPK_STATUS_BAD_PARAM);
    // A side above 4096 is refused before anything is sized; the stream
    // then starts at the next key frame.
    EXPECT_EQ(c.Decode(FlatKeyFrame(16383, 16)), VPK_STATUS_BAD_BITSTREAM);
    EXPECT_EQ(c.Decode(FlatKeyFrame(16, 4097)), VPK_STATUS_BAD_BITSTREAM);
    ASSERT_EQ(c.Decode(key), VPK_STATUS_OK);
    EXPECT_NE(c.Image(), nullptr);
    // The same refusal after a good frame: the oversized header must not spoil the context, and
    // the next 32-pixel key frame decodes.
    EXPECT_EQ(c.Decode(FlatKeyFrame(5000, 16)), VPK_STATUS_BAD_BITSTREAM);
    ASSERT_EQ(c.Decode(key), VPK_STATUS_OK);
    EXPECT_EQ(c.Image()->d_w, 32u);
  }
  {
    // A configured size bounds each side, before and after the first frame;
    // a configured side above 4096 is 4096.
    vpk_dec_config cfg;
    cfg.w = 64;
    cfg.h = 5000;
    // With 64 by 5000 configured, the limits in force are 64 by 4096. Width 80 and height 4097
    // fail, 64 by 48 sits on the width limit and passes, and 65 is one too wide. The size may
    // still shrink at a later key frame, here to 32.
    Context c(0, &cfg);
    EXPECT_EQ(c.Decode(FlatKeyFrame(80, 16)), VPK_STATUS_BAD_BITSTREAM);
    EXPECT_EQ(c.Decode(FlatKeyFrame(16, 4097)), VPK_STATUS_BAD_BITSTREAM);
    ASSERT_EQ(c.Decode(FlatKeyFrame(64, 48)), VPK_STATUS_OK);
    EXPECT_EQ(c.Image()->d_w, 64u);
    EXPECT_EQ(c.Decode(FlatKeyFrame(65, 48)), VPK_STATUS_BAD_BITSTREAM);
    ASSERT_EQ(c.Decode(key), VPK_STATUS_OK);
    EXPECT_EQ(c.Image()->d_w, 32u);
  }
  {
    Context c;
    int value = 0;
    vpk_postproc_config pp{0x403, 4, 0};
    // Controls on a context that has not decoded anything. Id 0 is a bad parameter, 99 an unknown
    // control, 4 and 7 are known but not supported, and a supported control given a null argument
    // is a bad parameter.
    struct Case {
      int id;
      void* arg;
      int status;
    } cases[] = {
        {0, &value, VPK_STATUS_BAD_PARAM},
        {99, &value, VPK_STATUS_ERROR},
        {4, &value, VPK_STATUS_INCAPABLE},
        {7, &value, VPK_STATUS_INCAPABLE},
        {VP8_CTRL_SET_POSTPROC, nullptr, VPK_STATUS_BAD_PARAM},
        {VP8_CTRL_SET_POSTPROC, &pp, VPK_STATUS_OK},
        {VP8_CTRL_GET_FRAME_CORRUPTED, nullptr, VPK_STATUS_BAD_PARAM},
        {VP8_CTRL_COPY_REFERENCE, nullptr, VPK_STATUS_BAD_PARAM},
    };
    for (const Case& k : cases) {
      EXPECT_EQ(vpk_codec_control_(&c.ctx, k.id, k.arg), k.status) << k.id;
      // The context keeps the status of the latest control, so the OK row replaces the error left
      // by the row before it.
      EXPECT_EQ(c.ctx.err, k.status);
    }
  }
}

TEST(VpkCodecTest, FragmentsAtTheInterface) {
  // With this flag a decode call hands over one fragment of a frame, and the null, zero-size call
  // ends the frame. Until then there is no image to fetch.
  Context c(VPK_INIT_INPUT_FRAGMENTS);
  // The first partition, then the token partition.
  const vp8_test_packet packet = FlatKeyPacket();
  const std::vector<uint8_t>& key = packet.bytes;
  // The offset of the token partition is also the length of everything before it, so the cut falls
  // exactly between the two partitions.
  const size_t half = packet.partition_offsets[0];
  ASSERT_EQ(vpk_codec_decode(&c.ctx, key.data(), static_cast<unsigned>(half), nullptr, 0),
            VPK_STATUS_OK);
  EXPECT_EQ(c.Image(), nullptr);
  ASSERT_EQ(vpk_codec_decode(&c.ctx, key.data() + half, static_cast<unsigned>(key.size() - half),
                             nullptr, 0),
            VPK_STATUS_OK);
  ASSERT_EQ(vpk_codec_decode(&c.ctx, nullptr, 0, nullptr, 0), VPK_STATUS_OK);
  EXPECT_NE(c.Image(), nullptr);
  // Nine fragments fit, one first partition and up to eight token partitions, and the tenth is
  // refused. Two were handed in before, so the count must have started again when that frame
  // ended.
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(vpk_codec_decode(&c.ctx, key.data(), 12, nullptr, 0), VPK_STATUS_OK);
  }
  EXPECT_EQ(vpk_codec_decode(&c.ctx, key.data(), 12, nullptr, 0), VPK_STATUS_BAD_BITSTREAM);
}

TEST(VpkCodecTest, ReferenceControls) {
  Context c;
  ASSERT_EQ(c.Decode(FlatKeyFrame()), VPK_STATUS_OK);
  vpk_ref_frame ref;
  ASSERT_NE(vpk_img_alloc(&ref.img, VPK_IMG_I420, 32, 16, 16), nullptr);
  ref.frame_type = VP8_REF_GOLDEN;
  // The key frame filled the golden buffer too, so the copy reads its flat 128.
  ASSERT_EQ(vpk_codec_control_(&c.ctx, VP8_CTRL_COPY_REFERENCE, &ref), VPK_STATUS_OK);
  EXPECT_EQ(ref.img.planes[0][5], 128);
  // Changes the whole first luma row, 32 pixels. It is written to the last-frame buffer and read
  // back into a separate image; pixel 31 shows that the full width made the trip.
  memset(ref.img.planes[0], 9, 32);
  ref.frame_type = VP8_REF_LAST;
  ASSERT_EQ(vpk_codec_control_(&c.ctx, VP8_CTRL_SET_REFERENCE, &ref), VPK_STATUS_OK);
  vpk_ref_frame back;
  ASSERT_NE(vpk_img_alloc(&back.img, VPK_IMG_I420, 32, 16, 16), nullptr);
  back.frame_type = VP8_REF_LAST;
  ASSERT_EQ(vpk_codec_control_(&c.ctx, VP8_CTRL_COPY_REFERENCE, &back), VPK_STATUS_OK);
  EXPECT_EQ(back.img.planes[0][31], 9);
  // 3 does not name a single reference buffer, so the copy is refused.
  back.frame_type = 3;
  EXPECT_EQ(vpk_codec_control_(&c.ctx, VP8_CTRL_COPY_REFERENCE, &back), VPK_STATUS_ERROR);
  vpk_ref_frame small;
  ASSERT_NE(vpk_img_alloc(&small.img, VPK_IMG_I420, 16, 16, 16), nullptr);
  small.frame_type = VP8_REF_GOLDEN;
  // The image has to match the frame size: 16 by 16 against a 32 by 16 frame fails.
  EXPECT_EQ(vpk_codec_control_(&c.ctx, VP8_CTRL_COPY_REFERENCE, &small), VPK_STATUS_ERROR);
  // These images live on the stack, so freeing them must release the pixels and leave the structs
  // alone.
  vpk_img_free(&ref.img);
  vpk_img_free(&back.img);
  vpk_img_free(&small.img);
}

TEST(VpkCodecTest, ImageAllocation) {
  // A null image makes the allocator create the struct as well. The odd side 15 is stored as 16,
  // while d_w keeps the 15 asked for.
  vpk_img* img = vpk_img_alloc(nullptr, VPK_IMG_I420, 15, 15, 16);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->w, 16u);
  EXPECT_EQ(img->h, 16u);
  EXPECT_EQ(img->d_w, 15u);
  EXPECT_EQ(img->stride[VPK_PLANE_Y], 16);
  EXPECT_EQ(img->stride[VPK_PLANE_U], 8);
  EXPECT_EQ(img->stride[VPK_PLANE_V], 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(img->img_data) % 16, 0u);
  // The planes follow each other without gaps: 16 * 16 = 256 luma bytes, then 8 * 8 = 64 for U.
  EXPECT_EQ(img->planes[VPK_PLANE_U], img->planes[VPK_PLANE_Y] + 256);
  EXPECT_EQ(img->planes[VPK_PLANE_V], img->planes[VPK_PLANE_U] + 64);
  // Touches all 384 bytes, so a memory checker would catch a buffer that is too short.
  memset(img->img_data, 1, 16 * 16 * 3 / 2);
  vpk_img_free(img);

  // An alignment of 3, not a power of two, is refused; 0 is accepted below.
  EXPECT_EQ(vpk_img_alloc(nullptr, VPK_IMG_I420, 16, 16, 3), nullptr);
  vpk_img swapped;
  ASSERT_NE(vpk_img_alloc(&swapped, VPK_IMG_YV12, 8, 8, 0), nullptr);
  // YV12 stores V ahead of U, the reverse of I420.
  EXPECT_LT(swapped.planes[VPK_PLANE_V], swapped.planes[VPK_PLANE_U]);
  // The window must stay inside the 8 by 8 image: 4 + 6 = 10 columns is too wide, 2 + 6 = 8 just
  // fits. The luma pointer then moves 2 rows of 8 bytes and 2 columns, 18 bytes in all.
  EXPECT_EQ(vpk_img_place_planes(&swapped, 4, 4, 6, 4), -1);
  EXPECT_EQ(vpk_img_place_planes(&swapped, 2, 2, 6, 6), 0);
  EXPECT_EQ(swapped.planes[VPK_PLANE_Y], swapped.img_data + 2 * 8 + 2);
  vpk_img_free(&swapped);
  // The size is worked out in 64 bits: this one cannot be had, and says so.
  EXPECT_EQ(vpk_img_alloc(nullptr, VPK_IMG_I420, 0xfffffff0u, 0xfffffff0u, 16), nullptr);
}

}  // namespace
