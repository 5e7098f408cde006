/*
 * Each test writes a file into a byte vector, parses it back from the same bytes and compares the
 * fields. The caller's offset carries the position from one next-frame call to the following one:
 * for IVF it starts at the fixed header size, for Y4M the header reader sets it. Cut input is the
 * same buffer passed with a smaller size, and malformed Y4M headers come from a table of lines
 * with their expected results.
 */
#include "vpk/vpk_ivf.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(VpkIvfTest, WrittenThenReadFieldForField) {
  vpk_ivf_header h;
  h.width = 640;
  h.height = 480;
  h.rate = 30000;
  h.scale = 1001;
  h.frame_count = 2;
  std::vector<uint8_t> file;
  vpk_ivf_write_header(h, &file);
  ASSERT_EQ(file.size(), kIvfFileHeaderSize);
  // The sizes are stored low byte first: 640 is 0x0280, hence 80 02, and 480 is 0x01e0, hence e0
  // 01. The literal holds zero bytes, so the length has to be given.
  EXPECT_EQ(memcmp(file.data(), "DKIF\0\0\x20\0VP80\x80\x02\xe0\x01", 16), 0);
  const uint8_t a[] = {1, 2, 3};
  vpk_ivf_write_frame(a, 3, 0x0102030405060708LL, &file);
  // An empty frame adds its 12-byte header alone, so the file is 32 + 2 * 12 + 3 = 59 bytes long.
  vpk_ivf_write_frame(a, 0, -1, &file);
  EXPECT_EQ(file.size(), kIvfFileHeaderSize + 2 * kIvfFrameHeaderSize + 3);

  vpk_ivf_header r;
  ASSERT_EQ(vpk_ivf_read_header(file.data(), file.size(), &r), 0);
  EXPECT_EQ(memcmp(r.fourcc, "VP80", 4), 0);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  EXPECT_EQ(r.rate, 30000u);
  EXPECT_EQ(r.scale, 1001u);
  EXPECT_EQ(r.frame_count, 2u);
  size_t offset = kIvfFileHeaderSize;
  const uint8_t* frame = nullptr;
  uint32_t size = 0;
  int64_t pts = 0;
  ASSERT_EQ(vpk_ivf_next_frame(file.data(), file.size(), &offset, &frame, &size, &pts), 1);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(pts, 0x0102030405060708LL);
  EXPECT_EQ(memcmp(frame, a, 3), 0);
  ASSERT_EQ(vpk_ivf_next_frame(file.data(), file.size(), &offset, &frame, &size, &pts), 1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(pts, -1);
  // The offset is now exactly the file size, which is a regular end and not a cut record.
  EXPECT_EQ(vpk_ivf_next_frame(file.data(), file.size(), &offset, &frame, &size, &pts), 0);

  // Cut inside a frame and inside a frame header; a bad signature.
  for (size_t cut : {file.size() - 1, kIvfFileHeaderSize + 5, kIvfFileHeaderSize + 14}) {
    // The cuts are at 58, 37 and 46 bytes: the second frame header lacks its last byte, the first
    // has 5 of 12 bytes, and the first frame has 2 of its 3 data bytes. Whole frames before the
    // cut still return 1, so the loop runs on to the first other result.
    size_t at = kIvfFileHeaderSize;
    int got = 1;
    while (got == 1) got = vpk_ivf_next_frame(file.data(), cut, &at, &frame, &size, &pts);
    EXPECT_EQ(got, -1) << cut;
  }
  std::vector<uint8_t> bad = file;
  bad[0] = 'X';
  EXPECT_EQ(vpk_ivf_read_header(bad.data(), bad.size(), &r), -1);
  EXPECT_EQ(vpk_ivf_read_header(file.data(), 31, &r), -1);
}

TEST(VpkIvfTest, Y4mWrittenThenRead) {
  vpk_y4m_header h;
  h.width = 5;
  h.height = 3;
  std::vector<uint8_t> file;
  vpk_y4m_write_header(h, &file);
  EXPECT_EQ(std::string(file.begin(), file.end()),
            "YUV4MPEG2 W5 H3 F30:1 Ip A1:1 C420jpeg\n");
  // The strides 8 and 4 exceed the visible widths 5 and 3. The bytes between rows, such as 5..7 in
  // Y and 103 in U, have values of their own and would show up in the output if a row were copied
  // too wide.
  uint8_t y[3 * 8], u[2 * 4], v[2 * 4];
  for (int i = 0; i < 24; ++i) y[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 8; ++i) u[i] = static_cast<uint8_t>(100 + i), v[i] = static_cast<uint8_t>(200 + i);
  const uint8_t* const planes[3] = {y, u, v};
  const int strides[3] = {8, 4, 4};
  vpk_y4m_write_frame(h, planes, strides, &file);
  vpk_y4m_write_frame(h, planes, strides, &file);

  vpk_y4m_header r;
  size_t offset = 0;
  ASSERT_EQ(vpk_y4m_read_header(file.data(), file.size(), &r, &offset), 0);
  EXPECT_EQ(r.width, 5);
  EXPECT_EQ(r.height, 3);
  EXPECT_EQ(r.rate, 30);
  EXPECT_EQ(r.scale, 1);
  std::vector<uint8_t> pixels;
  ASSERT_EQ(vpk_y4m_next_frame(file.data(), file.size(), r, &offset, &pixels), 1);
  // Chroma planes are 3 × 2: the width rounds up.
  const std::vector<uint8_t> expected = {0,   1,   2,   3,   4,   8,   9,   10,  11,
                                         12,  16,  17,  18,  19,  20,  100, 101, 102,
                                         104, 105, 106, 200, 201, 202, 204, 205, 206};
  EXPECT_EQ(pixels, expected);
  ASSERT_EQ(vpk_y4m_next_frame(file.data(), file.size(), r, &offset, &pixels), 1);
  EXPECT_EQ(vpk_y4m_next_frame(file.data(), file.size(), r, &offset, &pixels), 0);
  offset = 0;
  ASSERT_EQ(vpk_y4m_read_header(file.data(), file.size(), &r, &offset), 0);
  // A record is the 6-byte FRAME line and 15 + 6 + 6 picture bytes, 33 in all. Without the last 30
  // bytes the second record keeps 3, which must be a fault and not the end.
  EXPECT_EQ(vpk_y4m_next_frame(file.data(), file.size() - 30, r, &offset, &pixels), 1);
  EXPECT_EQ(vpk_y4m_next_frame(file.data(), file.size() - 30, r, &offset, &pixels), -1);
}

TEST(VpkIvfTest, Y4mHeaderValuesAreBounded) {
  struct Case {
    const char* line;
    // Rejected rows leave the defaults, as their fields are not compared. Height has no column
    // because each accepted row uses H8.
    int result, width = 0, rate = 0, scale = 0;
  } cases[] = {
      {"YUV4MPEG2 W16 H8 F30000:1001 Ip A1:1 C420\n", 0, 16, 30000, 1001},
      {"YUV4MPEG2 H8 W16\n", 0, 16, 30, 1},  // the frame rate defaults to 30
      {"YUV4MPEG2 W100000 H10\n", -1},
      {"YUV4MPEG2 W4294967312 H10\n", -1},  // would wrap to 16
      {"YUV4MPEG2 W-16 H10\n", -1},
      {"YUV4MPEG2 W16x H10\n", -1},
      {"YUV4MPEG2 W16 H0\n", -1},
      {"YUV4MPEG2 W16\n", -1},
      {"YUV4MPEG2 W16 H8 F30:0\n", -1},
      {"YUV4MPEG2 W16 H8 F0:1\n", -1},
      {"YUV4MPEG2 W16 H8 F30\n", -1},
      {"YUV4MPEG2 W16 H8 F30:1000000\n", -1},
      {"YUV4MPEG2 W16 H8 C444\n", -1},
      {"YUV4MPEG2 W16 H8", -1},  // no line end
  };
  for (const Case& c : cases) {
    // A new header for each row keeps values of the row before from passing as parsed ones.
    vpk_y4m_header r;
    size_t offset = 0;
    const std::string line = c.line;
    EXPECT_EQ(vpk_y4m_read_header(reinterpret_cast<const uint8_t*>(line.data()), line.size(), &r,
                                  &offset),
              c.result)
        << c.line;
    if (c.result == 0) {
      EXPECT_EQ(r.width, c.width);
      EXPECT_EQ(r.height, 8);
      EXPECT_EQ(r.rate, c.rate);
      EXPECT_EQ(r.scale, c.scale);
      // An accepted line is consumed with its line end.
      EXPECT_EQ(offset, line.size());
    }
  }
}

}  // namespace
