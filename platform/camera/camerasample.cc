/*
 * Produces the picture bytes of the virtual cameras. A frame starts as an I420 buffer, computed as
 * a moving pattern or read from a Y4M file, and is then converted to the layout the media subtype
 * asks for. Every step relies on the same packing: luma rows without padding, then the U plane,
 * then the V plane, with chroma sizes rounded up. The file reader has to be opened successfully
 * before it gives frames, and it remembers where the first one begins so that it can loop.
 */
#include "platform/camera/camerasample.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pixan/from_i420.h"
#include "platform/dez/dez.h"

namespace platform {

namespace {

struct CameraSamplePlanes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int stride_y;
  int stride_uv;
};

// The result points into |i420|, which must outlive it and not be resized meanwhile. For 5 x 3 the
// luma takes 15 bytes and each chroma plane 3 x 2 = 6, so U starts at 15 and V at 21.
CameraSamplePlanes CameraSamplePlanesOf(const std::vector<uint8_t>& i420,
                                        int width, int height) {
  const int half_w = (width + 1) / 2;
  const int half_h = (height + 1) / 2;
  const uint8_t* base = i420.data();
  return {base, base + static_cast<size_t>(width) * height,
          base + static_cast<size_t>(width) * height +
              static_cast<size_t>(half_w) * half_h,
          width, half_w};
}

// A baseline JPEG (4:2:0) of the picture, through RGB.
bool CameraSampleJpeg(const CameraSamplePlanes& p, int width, int height,
                      std::vector<uint8_t>* out) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  // The rows go to libjpeg as JCS_RGB, so the bytes must come in the order R, G, B.
  if (pixan::I420ToRAW(p.y, p.stride_y, p.u, p.stride_uv, p.v, p.stride_uv,
                       rgb.data(), width * 3, width, height) != 0) {
    return false;
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0, libjpeg allocates the memory itself and enlarges it as needed;
  // jpeg_destroy_compress does not free it, so that is done by hand below.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also reset the quality and
  // choose the 2 x 2 chroma subsampling, so the quality has to follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines advances next_scanline, which moves the loop on.
    JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.next_scanline) * width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing writes out the last bytes and settles |buffer| and |size|, so the copy must come
  // after it.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out->assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

}  // namespace

void FillCameraPattern(int width, int height, uint32_t index,
                       std::vector<uint8_t>* i420) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t half_w = (w + 1) / 2;
  const size_t half_h = (h + 1) / 2;
  i420->resize(w * h + 2 * half_w * half_h);
  uint8_t* y = i420->data();
  // A diagonal ramp that shifts by 4 levels a frame and wraps at 256, so it repeats after 64
  // frames, as the chroma bars do.
  for (size_t r = 0; r < h; ++r) {
    for (size_t c = 0; c < w; ++c)
      y[r * w + c] = static_cast<uint8_t>(c + r + index * 4);
  }
  // Chroma bars that move with the luma ramp.
  uint8_t* u = y + w * h;
  uint8_t* v = u + half_w * half_h;
  for (size_t r = 0; r < half_h; ++r) {
    for (size_t c = 0; c < half_w; ++c) {
      // Eight bars across the width, moving one place every 8 frames. With half_w 320, column 100
      // is in bar 800 / 320 = 2; at frame 8 it becomes bar 3, giving U 112 and V 144.
      const size_t bar = ((c * 8) / half_w + index / 8) % 8;
      u[r * half_w + c] = static_cast<uint8_t>(64 + bar * 16);
      v[r * half_w + c] = static_cast<uint8_t>(192 - bar * 16);
    }
  }
}

bool MakeCameraSample(const GUID& subtype, const BITMAPINFOHEADER& bitmap,
                      const std::vector<uint8_t>& i420,
                      std::vector<uint8_t>* sample) {
  const int width = bitmap.biWidth;
  const int height = bitmap.biHeight < 0 ? -bitmap.biHeight : bitmap.biHeight;
  if (width <= 0 || height <= 0 ||
      i420.size() < static_cast<size_t>(width) * height) {
    return false;
  }
  const CameraSamplePlanes p = CameraSamplePlanesOf(i420, width, height);
  const size_t pixels = static_cast<size_t>(width) * height;
  // This is 0 for subtypes not built from a FOURCC. The RGB ones are of that kind, so they are
  // compared by GUID before the switch.
  const uint32_t fourcc = SubtypeFourcc(subtype);
  // RGB rows are stored bottom up for a positive height: the colour
  // library writes them so for a negative one.
  const int rgb_height = bitmap.biHeight > 0 ? -height : height;
  if (subtype == MEDIASUBTYPE_RGB24) {
    sample->resize(pixels * 3);
    return pixan::I420ToRGB24(p.y, p.stride_y, p.u, p.stride_uv, p.v,
                              p.stride_uv, sample->data(), width * 3, width,
                              rgb_height) == 0;
  }
  if (subtype == MEDIASUBTYPE_RGB565) {
    sample->resize(pixels * 2);
    return pixan::I420ToRGB565(p.y, p.stride_y, p.u, p.stride_uv, p.v,
                               p.stride_uv, sample->data(), width * 2, width,
                               rgb_height) == 0;
  }
  // The cases below use the absolute height, so the sign of biHeight affects only RGB pictures.
  switch (fourcc) {
    case MakeFourcc('Y', 'U', 'Y', '2'):
    case MakeFourcc('d', 'v', 's', 'd'):
    case MakeFourcc('d', 'v', 's', 'l'):
    case MakeFourcc('d', 'v', 'h', 'd'):
      // Two neighbouring pixels share one U and one V, which makes 2 bytes a pixel: 614400 for 640
      // x 480.
      sample->resize(pixels * 2);
      return pixan::I420ToYUY2(p.y, p.stride_y, p.u, p.stride_uv, p.v,
                               p.stride_uv, sample->data(), width * 2, width,
                               height) == 0;
    case MakeFourcc('U', 'Y', 'V', 'Y'):
    case MakeFourcc('H', 'D', 'Y', 'C'):
      sample->resize(pixels * 2);
      return pixan::I420ToUYVY(p.y, p.stride_y, p.u, p.stride_uv, p.v,
                               p.stride_uv, sample->data(), width * 2, width,
                               height) == 0;
    case MakeFourcc('M', 'J', 'P', 'G'):
      return CameraSampleJpeg(p, width, height, sample);
    default:
      sample->assign(i420.begin(), i420.end());
      return true;
  }
}

bool Y4mFrameReader::Open(const std::string& path, int width, int height) {
  // close() sets the fail bit when no file was open, so the state is cleared before the next open.
  in_.close();
  in_.clear();
  in_.open(path, std::ios::binary);
  std::string header;
  int w = 0, h = 0, fps = 0;
  if (!in_.is_open() || !std::getline(in_, header) ||
      !DezParseY4mHeader(header, &w, &h, &fps) || w != width || h != height) {
    // Next checks is_open, so after a failed Open it returns false.
    in_.close();
    return false;
  }
  // The stream now stands just after the header line, at the first frame's own line; Next returns
  // here to loop.
  data_ = in_.tellg();
  frame_bytes_ = static_cast<size_t>(w) * h +
                 2 * (static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2));
  return true;
}

bool Y4mFrameReader::Next(std::vector<uint8_t>* i420) {
  if (!in_.is_open())
    return false;
  i420->resize(frame_bytes_);
  // The first attempt reads on from the current position. If that fails, at the end of the file or
  // on a bad frame, the second starts from the first frame; if that fails too, there is nothing to
  // play.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string line;
    // Only the start of the line is compared, since a Y4M frame line may carry parameters after
    // the word.
    if (std::getline(in_, line) && line.size() < 256 &&
        line.compare(0, 5, "FRAME") == 0 &&
        in_.read(reinterpret_cast<char*>(i420->data()),
                 static_cast<std::streamsize>(frame_bytes_))) {
      return true;
    }
    // The state is cleared first because seekg does nothing on a failed stream.
    in_.clear();
    in_.seekg(data_);
  }
  return false;
}

}  // namespace platform
