// Whole streams with the SIMD variants: the same packets and the same
// decoded and post-processed pictures as with the plain kernels. Each
// configuration runs in a process of its own (the table is filled once per
// process) and leaves a digest of everything it produced in a file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/dsp/vp8_postproc.h"
#include "vpk/testing/vp8_test_encoder.h"
#include "vpk/vpk_codec.h"

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrames = 10;

struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h = (h ^ p[i]) * 1099511628211ull;
    }
  }
};

// A textured background moving right, a bright square moving down, noise.
void MakePicture(int frame, std::mt19937* rng, std::vector<uint8_t>* y,
                 std::vector<uint8_t>* u, std::vector<uint8_t>* v) {
  y->resize(kWidth * kHeight);
  u->resize((kWidth / 2) * (kHeight / 2));
  v->resize(u->size());
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kWidth; ++c) {
      int value = ((c + 3 * frame) * 7 + r * 3) & 255;
      if (r >= 20 + 4 * frame && r < 60 + 4 * frame && c >= 60 && c < 100) value = 250;
      value += static_cast<int>((*rng)() % 7) - 3;
      (*y)[r * kWidth + c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
  }
  for (size_t i = 0; i < u->size(); ++i) {
    (*u)[i] = static_cast<uint8_t>(100 + (i + frame) % 40);
    (*v)[i] = static_cast<uint8_t>(150 - (i * 3 + frame) % 50);
  }
}

// Encodes, decodes with the post-processing |flags| and digests both; false
// on any failure.
bool RunStream(int flags, uint64_t* digest) {
  vp8_test_encoder_settings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.q = 36;
  settings.cpu_used = -6;
  settings.threads = 1;
  settings.noise_sensitivity = 1;
  std::unique_ptr<vp8_test_encoder> encoder = vp8_test_encoder::Create(settings);
  if (!encoder) return false;
  vpk_codec_context ctx;
  if (vpk_codec_dec_init_ver(&ctx, vpk_codec_vp8_dx(), nullptr, VPK_INIT_POSTPROC,
                             VPK_DECODER_ABI_VERSION) != VPK_STATUS_OK) {
    return false;
  }
  vpk_postproc_config pp;
  pp.post_proc_flag = flags;
  pp.deblocking_level = 6;
  pp.noise_level = 3;
  bool ok = vpk_codec_control_(&ctx, VP8_CTRL_SET_POSTPROC, &pp) == VPK_STATUS_OK;
  Digest d;
  std::mt19937 rng(99);
  std::vector<uint8_t> y, u, v, packet;
  for (int f = 0; ok && f < kFrames; ++f) {
    MakePicture(f, &rng, &y, &u, &v);
    vp8_raw_picture picture{y.data(), u.data(), v.data(), kWidth, kWidth / 2};
    int status = encoder->Encode(picture, f == 0, 1 << 20, &packet);
    ok = status == VPK_STATUS_OK;
    if (!ok) {
      fprintf(stderr, "frame %d: encoding status %d\n", f, status);
      break;
    }
    d.Add(packet.data(), packet.size());
    ok = vpk_codec_decode(&ctx, packet.data(), static_cast<unsigned>(packet.size()), nullptr,
                          0) == VPK_STATUS_OK;
    vpk_codec_iter iter = nullptr;
    vpk_img* img = ok ? vpk_codec_get_frame(&ctx, &iter) : nullptr;
    ok = img != nullptr;
    if (!ok) fprintf(stderr, "frame %d: not decoded\n", f);
    for (int plane = 0; ok && plane < 3; ++plane) {
      unsigned w = plane == 0 ? img->d_w : (img->d_w + 1) / 2;
      unsigned h = plane == 0 ? img->d_h : (img->d_h + 1) / 2;
      for (unsigned r = 0; r < h; ++r) {
        d.Add(img->planes[plane] + static_cast<ptrdiff_t>(r) * img->stride[plane], w);
      }
    }
  }
  vpk_codec_destroy(&ctx);
  *digest = d.h;
  return ok;
}

// The digest of a stream run in a child process with |caps| as
// "VPK_SIMD_CAPS" (null: unset, the detected features) and the
// post-processing |flags|.
uint64_t DigestInChild(const char* caps, int flags) {
  // The child runs this test again from the start: the name chosen by the
  // parent reaches it through the environment.
  if (getenv("VP8_SIMD_STREAM_PREFIX") == nullptr) {
    std::string prefix = testing::TempDir() + "vp8_simd_stream_" + std::to_string(getpid());
    setenv("VP8_SIMD_STREAM_PREFIX", prefix.c_str(), 1);
  }
  std::string path =
      std::string(getenv("VP8_SIMD_STREAM_PREFIX")) + "_" + (caps ? caps : "detected") + "_" +
      std::to_string(flags);
  EXPECT_EXIT(
      {
        unsetenv("VPK_SIMD_CAPS_MASK");
        if (caps != nullptr) {
          setenv("VPK_SIMD_CAPS", caps, 1);
        } else {
          unsetenv("VPK_SIMD_CAPS");
        }
        uint64_t digest = 0;
        bool ok = RunStream(flags, &digest);
        FILE* out = fopen(path.c_str(), "w");
        ok = ok && out != nullptr && fprintf(out, "%llu\n",
                                             static_cast<unsigned long long>(digest)) > 0;
        if (out != nullptr) fclose(out);
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "")
      << (caps ? caps : "detected");
  unsigned long long digest = 0;
  std::ifstream in(path);
  in >> digest;
  remove(path.c_str());
  return digest;
}

TEST(Vp8SimdStreamTest, SamePacketsAndPicturesPlainAndSimd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No assertion between the children: each child runs this body again
  // up to its own statement.
  const int exact = VP8_PP_DEBLOCK | VP8_PP_MFQE | VP8_PP_ADDNOISE;
  uint64_t plain = DigestInChild("0", exact);
  uint64_t detected = DigestInChild(nullptr, exact);
  uint64_t mmx_sse2 = DigestInChild("0x5", exact);  // MMX and SSE2 only
  // The flat-area filter down the columns dithers by its own rule in the
  // SIMD forms (checked against a model in the kernel tests): with it the
  // SSE2 form must still give one result whatever else is installed.
  const int demacroblock = exact | VP8_PP_DEMACROBLOCK;
  uint64_t detected_flat = DigestInChild(nullptr, demacroblock);
  uint64_t mmx_sse2_flat = DigestInChild("0x5", demacroblock);
  EXPECT_NE(plain, 0u);
  EXPECT_EQ(plain, detected);
  EXPECT_EQ(plain, mmx_sse2);
  EXPECT_EQ(detected_flat, mmx_sse2_flat);
  EXPECT_NE(detected_flat, detected);
  unsetenv("VP8_SIMD_STREAM_PREFIX");
}

}  // namespace
