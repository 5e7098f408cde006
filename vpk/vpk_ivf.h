// The IVF container of compressed frames and the Y4M file of raw pictures,
// written and read. All IVF fields are little-endian.
#ifndef VPK_VPK_IVF_H_
#define VPK_VPK_IVF_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kIvfFileHeaderSize = 32;
constexpr size_t kIvfFrameHeaderSize = 12;

struct vpk_ivf_header {
  uint16_t version = 0;
  uint16_t header_size = kIvfFileHeaderSize;
  char fourcc[4] = {'V', 'P', '8', '0'};
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t rate = 30;
  uint32_t scale = 1;
  uint32_t frame_count = 0;
};

void vpk_ivf_write_header(const vpk_ivf_header& header, std::vector<uint8_t>* out);
void vpk_ivf_write_frame(const uint8_t* data, uint32_t size, int64_t pts,
                         std::vector<uint8_t>* out);

// Reads the file header: 0, or -1 when the signature, version or header
// size is not one this reader knows, or the data is too short.
int vpk_ivf_read_header(const uint8_t* data, size_t size, vpk_ivf_header* header);
// The frame at |*offset| (starting behind the file header): 1 with the
// frame and |*offset| moved past it, 0 at the end of the data, -1 when the
// frame header or the frame is cut short.
int vpk_ivf_next_frame(const uint8_t* data, size_t size, size_t* offset, const uint8_t** frame,
                       uint32_t* frame_size, int64_t* pts);

struct vpk_y4m_header {
  int width = 0;
  int height = 0;
  int rate = 30;
  int scale = 1;
};

// "YUV4MPEG2 W.. H.. F..:.. Ip A1:1 C420jpeg" and its line end.
void vpk_y4m_write_header(const vpk_y4m_header& header, std::vector<uint8_t>* out);
// One "FRAME" record of 4:2:0 planes, each |width| wide (chroma half,
// rounded up) from rows |stride| apart.
void vpk_y4m_write_frame(const vpk_y4m_header& header, const uint8_t* const planes[3],
                         const int strides[3], std::vector<uint8_t>* out);
// Reads the header line: 0 with |*offset| behind it, or -1 for a line
// without a width and height of 1..16384, with a malformed number, a frame
// rate outside 1..1000000 : 1..100000 or a colour space other than 4:2:0.
int vpk_y4m_read_header(const uint8_t* data, size_t size, vpk_y4m_header* header,
                        size_t* offset);
// The next frame's planes as one block of Y, U, V bytes: 1, 0 at the end,
// -1 for a bad or cut record.
int vpk_y4m_next_frame(const uint8_t* data, size_t size, const vpk_y4m_header& header,
                       size_t* offset, std::vector<uint8_t>* planes);

#endif  // VPK_VPK_IVF_H_
