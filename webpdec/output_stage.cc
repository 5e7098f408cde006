// Output stage: emitters for planes, packed RGB and alpha, with or without
// rescaling.
#include "webpdec/output_stage.h"

#include <cstdlib>
#include <cstring>

#include "webpdec/yuv.h"

namespace webpdec {

namespace {

// Turns decoded YUV windows into finished rows of the output buffer, as planes or packed pixels.
// OutputSetup resolves the options, gets work memory where the path needs it and picks a colour
// emitter plus, for formats with alpha, an alpha emitter. OutputPut runs them once per window, and
// OutputTeardown releases the memory. What must survive between windows sits in WebPOutputParams:
// the carried rows of the smoothing path, the rescalers and last_y. Unscaled emitters place rows
// by row_start, the rescaling ones by last_y or the rescalers' own pointers. Setup has to succeed
// before a put, since it sets the emitter that put calls.
int64_t HalfUp(int64_t v) { return (v + 1) / 2; }

WebPOutputParams* ParamsOf(const VP8Io* io) { return static_cast<WebPOutputParams*>(io->owner); }

bool IsAlphaMode(int cs) {
  return cs == kWebPRGBA || cs == kWebPBGRA || cs == kWebPARGB || cs == kWebPRGBA4444 ||
         cs == kWebPYUVA;
}

// Copies |rows| rows of |width| bytes.
void CopyRows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
              int rows) {
  for (int j = 0; j < rows; ++j) {
    // The row offset is widened before the multiplication, so a tall plane with a long stride does
    // not overflow int.
    memcpy(dst + static_cast<ptrdiff_t>(j) * dst_stride,
           src + static_cast<ptrdiff_t>(j) * src_stride, static_cast<size_t>(width));
  }
}

int EmitYuv(const VP8Io* io, WebPOutputParams* p) {
  const WebPYuvaPlanes& buf = p->output->planes.yuva;
  const int w = io->window_width, h = io->window_height;
  CopyRows(io->y, io->y_stride, buf.y + static_cast<ptrdiff_t>(io->row_start) * buf.y_stride,
           buf.y_stride, w, h);
  // Chroma is half size rounded up, so an odd last column or row still has its sample: a 5x3
  // window copies 3x2 chroma samples.
  const int uv_w = (w + 1) / 2, uv_h = (h + 1) / 2;
  // Relies on row_start being even. From an odd row the division would land on the chroma row that
  // the previous window already wrote.
  const ptrdiff_t uv_row = io->row_start / 2;
  CopyRows(io->u, io->uv_stride, buf.u + uv_row * buf.u_stride, buf.u_stride, uv_w, uv_h);
  CopyRows(io->v, io->uv_stride, buf.v + uv_row * buf.v_stride, buf.v_stride, uv_w, uv_h);
  return h;
}

uint8_t* PackedRow(const WebPOutputParams* p, int row) {
  const WebPRgbaPlane& buf = p->output->planes.rgba;
  return buf.pixels + static_cast<ptrdiff_t>(row) * buf.stride;
}

int EmitPointSampled(const VP8Io* io, WebPOutputParams* p) {
  const int cs = p->output->colourspace;
  const PointSamplerFn sample =
      io->alpha != nullptr ? PointSamplersKeepAlpha[cs] : PointSamplers[cs];
  const int stride = p->output->planes.rgba.stride;
  const uint8_t* y = io->y;
  const uint8_t* u = io->u;
  const uint8_t* v = io->v;
  uint8_t* dst = PackedRow(p, io->row_start);
  int j = 0;
  // Each pass turns two luma rows and the one chroma row they share into two output rows.
  for (; j + 1 < io->window_height; j += 2) {
    sample(y, y + io->y_stride, u, v, dst, dst + stride, io->window_width);
    y += 2 * io->y_stride;
    u += io->uv_stride;
    v += io->uv_stride;
    dst += 2 * stride;
  }
  // An odd last row has no partner, so it is passed as both rows of the pair and simply written
  // twice to the same place.
  if (j < io->window_height) sample(y, y, u, v, dst, dst, io->window_width);
  return io->window_height;
}

// Smooths chroma between neighbouring chroma rows, so output rows go in pairs that straddle two of
// them: rows 1 and 2 lie between chroma rows 0 and 1. The last row of a window therefore waits for
// the next window's chroma. With 16-row windows the first call finishes rows 0 to 14 and returns
// 15; the next finishes rows 15 to 30 and returns 16.
int EmitFancy(const VP8Io* io, WebPOutputParams* p) {
  const int cs = p->output->colourspace;
  // EmitAlphaPacked stores alpha for the whole window at once, including the row whose colours are
  // still to come. When that row is finished in the next call, its alpha bytes must survive, hence
  // the separate table.
  const FancyUpsamplerFn upsample =
      (io->alpha != nullptr ? FancyUpsamplersKeepAlpha[cs] : FancyUpsamplers[cs]).Get();
  const int stride = p->output->planes.rgba.stride;
  const int w = io->window_width, uv_w = (w + 1) / 2;
  int lines = io->window_height;
  int y = io->row_start;
  const int y_end = io->row_start + io->window_height;
  const uint8_t* cur_y = io->y;
  const uint8_t* cur_u = io->u;
  const uint8_t* cur_v = io->v;
  const uint8_t* top_u = p->carry_u;
  const uint8_t* top_v = p->carry_v;
  uint8_t* dst = PackedRow(p, y);
  if (y == 0) {
    // The top row has no chroma above it, so the same chroma row serves as both neighbours and no
    // second row is written.
    upsample(cur_y, nullptr, cur_u, cur_v, cur_u, cur_v, dst, nullptr, w);
  } else {
    // Completes the row held back by the previous call, using the saved samples as the upper half
    // of the pair. It lies one stride above this window's first row and is counted here.
    upsample(p->carry_y, cur_y, top_u, top_v, cur_u, cur_v, dst - stride, dst, w);
    ++lines;
  }
  for (; y + 2 < y_end; y += 2) {
    top_u = cur_u;
    top_v = cur_v;
    cur_u += io->uv_stride;
    cur_v += io->uv_stride;
    dst += 2 * stride;
    cur_y += 2 * io->y_stride;
    upsample(cur_y - io->y_stride, cur_y, top_u, top_v, cur_u, cur_v, dst - stride, dst, w);
  }
  // Moves from the lower row of the last pair to the row after it. When y_end is odd in the final
  // window there is no such row, and the pointer is not read.
  cur_y += io->y_stride;
  // More rows follow in the crop window, so the unpaired row is saved. It has to be copied because
  // the next call receives its own io planes; the row is taken off the count until it is written.
  if (io->crop_top + y_end < io->crop_bottom) {
    memcpy(p->carry_y, cur_y, static_cast<size_t>(w));
    memcpy(p->carry_u, cur_u, static_cast<size_t>(uv_w));
    memcpy(p->carry_v, cur_v, static_cast<size_t>(uv_w));
    // With an even end, one row is left below the last pair. It has no chroma beneath it, so the
    // nearest chroma row is used twice, as at the top.
    --lines;
  } else if (!(y_end & 1)) {
    upsample(cur_y, nullptr, cur_u, cur_v, cur_u, cur_v, dst + stride, nullptr, w);
  }
  return lines;
}

// Alpha bytes into packed pixels: byte 0 for ARGB, byte 3 otherwise, the
// low nibble of byte 1 for RGBA 4444.
void PutAlphaRow(int cs, const uint8_t* alpha, int width, uint8_t* dst) {
  if (cs == kWebPRGBA4444) {
    for (int i = 0; i < width; ++i) {
      // Rounds to the nearest of 16 levels: 100 gives 108 >> 4 = 6. Values from 248 up would give
      // 16, which does not fit the nibble, so they are held at 15.
      const int a = (alpha[i] + 8) >> 4;
      dst[2 * i + 1] = static_cast<uint8_t>((dst[2 * i + 1] & 0xf0) | (a > 15 ? 15 : a));
    }
    return;
  }
  const int offset = cs == kWebPARGB ? 0 : 3;
  for (int i = 0; i < width; ++i) dst[4 * i + offset] = alpha[i];
}

// Alpha rows are addressed by row_start, not by the number of colour rows finished, so they may
// run one row ahead of EmitFancy. The source stride is the full picture width, not the window
// width.
int EmitAlphaPacked(const VP8Io* io, WebPOutputParams* p) {
  if (io->alpha == nullptr) return 0;
  const int cs = p->output->colourspace;
  for (int j = 0; j < io->window_height; ++j) {
    PutAlphaRow(cs, io->alpha + static_cast<ptrdiff_t>(j) * io->width, io->window_width,
                PackedRow(p, io->row_start + j));
  }
  return 0;
}

int EmitAlphaYuv(const VP8Io* io, WebPOutputParams* p) {
  if (io->alpha == nullptr) return 0;
  const WebPYuvaPlanes& buf = p->output->planes.yuva;
  CopyRows(io->alpha, io->width, buf.a + static_cast<ptrdiff_t>(io->row_start) * buf.a_stride,
           buf.a_stride, io->window_width, io->window_height);
  return 0;
}

// Alternates import and export because an import stops as soon as an output row is complete; that
// row must be written before more input is accepted. When enlarging, one input row can release
// several output rows. The check for no progress keeps the loop from spinning.
int ImportAndExport(RowRescaler* r, int rows, const uint8_t* src, int stride) {
  int done = 0, written = 0;
  while (done < rows) {
    const int taken =
        RescalerImport(r, rows - done, src + static_cast<ptrdiff_t>(done) * stride, stride);
    const int out = RescalerExport(r);
    if (taken == 0 && out == 0) break;
    done += taken;
    written += out;
  }
  return written;
}

// No row position is needed: each rescaler advances its own destination pointer through the output
// plane and keeps partial rows between calls. Only luma rows are counted.
int EmitRescaledYuv(const VP8Io* io, WebPOutputParams* p) {
  const int h = io->window_height, uv_h = (h + 1) / 2;
  const int written = ImportAndExport(&p->scaler_y, h, io->y, io->y_stride);
  ImportAndExport(&p->scaler_u, uv_h, io->u, io->uv_stride);
  ImportAndExport(&p->scaler_v, uv_h, io->v, io->uv_stride);
  return written;
}

int EmitRescaledAlphaYuv(const VP8Io* io, WebPOutputParams* p) {
  if (io->alpha == nullptr) return 0;
  ImportAndExport(&p->scaler_a, io->window_height, io->alpha, io->width);
  return 0;
}

int ExportRgbRows(WebPOutputParams* p, int first_row) {
  const Yuv444Fn convert = Yuv444Converters[p->output->colourspace];
  int n = 0;
  // A pixel row needs all three planes. U and V have identical geometry and are fed together, so
  // testing U covers V as well.
  while (RescalerHasPendingOutput(&p->scaler_y) && RescalerHasPendingOutput(&p->scaler_u)) {
    // The rescalers write to one-row buffers with a stride of 0, so the next export overwrites
    // these samples. They must be converted before the loop goes round.
    uint8_t* const y = p->scaler_y.dst;
    uint8_t* const u = p->scaler_u.dst;
    uint8_t* const v = p->scaler_v.dst;
    RescalerExportRow(&p->scaler_y);
    RescalerExportRow(&p->scaler_u);
    RescalerExportRow(&p->scaler_v);
    convert(y, u, v, PackedRow(p, first_row + n), p->scaler_y.dst_width);
    ++n;
  }
  return n;
}

int EmitRescaledRgb(const VP8Io* io, WebPOutputParams* p) {
  const int h = io->window_height, uv_h = (h + 1) / 2;
  int j = 0, uv_j = 0, written = 0;
  // Luma and chroma can complete their rows after different amounts of input. The plane that is
  // ahead accepts nothing more until ExportRgbRows has consumed its row, which keeps them in step.
  while (j < h) {
    const int y_in = RescalerImport(&p->scaler_y, h - j,
                                    io->y + static_cast<ptrdiff_t>(j) * io->y_stride, io->y_stride);
    const ptrdiff_t uv_off = static_cast<ptrdiff_t>(uv_j) * io->uv_stride;
    const int uv_in = RescalerImport(&p->scaler_u, uv_h - uv_j, io->u + uv_off, io->uv_stride);
    RescalerImport(&p->scaler_v, uv_h - uv_j, io->v + uv_off, io->uv_stride);
    j += y_in;
    uv_j += uv_in;
    const int out = ExportRgbRows(p, p->last_y + written);
    written += out;
    if (y_in == 0 && uv_in == 0 && out == 0) break;  // nothing can move on
  }
  return written;
}

int EmitRescaledAlphaRgb(const VP8Io* io, WebPOutputParams* p) {
  if (io->alpha == nullptr) return 0;
  const int cs = p->output->colourspace;
  const int h = io->window_height;
  // Starts at the same row as the colour emitter did, because OutputPut adds the new rows to
  // last_y only after both have run.
  int j = 0, row = p->last_y;
  while (j < h) {
    const int taken = RescalerImport(&p->scaler_a, h - j,
                                     io->alpha + static_cast<ptrdiff_t>(j) * io->width, io->width);
    int out = 0;
    while (RescalerHasPendingOutput(&p->scaler_a)) {
      uint8_t* const a = p->scaler_a.dst;
      RescalerExportRow(&p->scaler_a);
      PutAlphaRow(cs, a, p->scaler_a.dst_width, PackedRow(p, row++));
      ++out;
    }
    if (taken == 0 && out == 0) break;
    j += taken;
  }
  return 0;
}

// Work memory for rescaling: |values| 32-bit words then |bytes| bytes, in
// 64 bits; null when beyond 32 bits or not allocated.
uint8_t* AllocateScratch(int64_t values, int64_t bytes) {
  const int64_t total = values * 4 + bytes;
  if (total <= 0 || total > INT32_MAX) return nullptr;
  return static_cast<uint8_t*>(calloc(static_cast<size_t>(total), 1));
}

int SetupRescaledYuv(const VP8Io* io, WebPOutputParams* p) {
  const WebPYuvaPlanes& buf = p->output->planes.yuva;
  const bool alpha = p->output->colourspace == kWebPYUVA;
  const int w = io->scaled_width, h = io->scaled_height;
  const int uv_w = static_cast<int>(HalfUp(w)), uv_h = static_cast<int>(HalfUp(h));
  const int src_w = io->window_width, src_h = io->window_height;
  const int src_uv_w = static_cast<int>(HalfUp(src_w)), src_uv_h = static_cast<int>(HalfUp(src_h));
  // Every rescaler needs two rows of 32-bit values at its output width. For an output 10 wide that
  // is 20 for luma and 20 for both chroma planes, plus 20 with alpha: 60 values, or 240 bytes.
  const int64_t values = 2 * int64_t{w} + 4 * int64_t{uv_w} + (alpha ? 2 * int64_t{w} : 0);
  p->memory = AllocateScratch(values, 0);
  if (p->memory == nullptr) return 0;
  int32_t* work = reinterpret_cast<int32_t*>(p->memory);
  InitRowRescaler(&p->scaler_y, src_w, src_h, buf.y, w, h, buf.y_stride, 1, src_w, w, src_h, h,
                  work);
  work += 2 * w;
  InitRowRescaler(&p->scaler_u, src_uv_w, src_uv_h, buf.u, uv_w, uv_h, buf.u_stride, 1, src_uv_w,
                  uv_w, src_uv_h, uv_h, work);
  work += 2 * uv_w;
  InitRowRescaler(&p->scaler_v, src_uv_w, src_uv_h, buf.v, uv_w, uv_h, buf.v_stride, 1, src_uv_w,
                  uv_w, src_uv_h, uv_h, work);
  work += 2 * uv_w;
  p->emit = EmitRescaledYuv;
  if (alpha) {
    InitRowRescaler(&p->scaler_a, src_w, src_h, buf.a, w, h, buf.a_stride, 1, src_w, w, src_h, h,
                    work);
    p->emit_alpha = EmitRescaledAlphaYuv;
  }
  return 1;
}

// Scales every plane, chroma included, to the full output size in one-row buffers, from which the
// emitters build packed pixels.
int SetupRescaledRgb(const VP8Io* io, WebPOutputParams* p) {
  const bool alpha = IsAlphaMode(p->output->colourspace);
  const int planes = alpha ? 4 : 3;
  const int w = io->scaled_width, h = io->scaled_height;
  const int src_w = io->window_width, src_h = io->window_height;
  const int src_uv_w = static_cast<int>(HalfUp(src_w)), src_uv_h = static_cast<int>(HalfUp(src_h));
  p->memory = AllocateScratch(int64_t{planes} * 2 * w, int64_t{planes} * w);
  if (p->memory == nullptr) return 0;
  int32_t* work = reinterpret_cast<int32_t*>(p->memory);
  // The byte rows follow the 32-bit values, which keeps the values aligned at the start of the
  // block. For width 100 with alpha, 800 values take 3200 bytes and the four rows start there.
  uint8_t* rows = p->memory + int64_t{planes} * 2 * w * 4;
  InitRowRescaler(&p->scaler_y, src_w, src_h, rows, w, h, 0, 1, src_w, w, src_h, h, work);
  // Chroma has half the samples, so it steps by src_w against 2 * w. Going from 100 to 40 pixels,
  // each output pixel covers 1.25 of the 50 chroma samples and 2.5 luma samples.
  InitRowRescaler(&p->scaler_u, src_uv_w, src_uv_h, rows + w, w, h, 0, 1, src_w, 2 * w, src_h,
                  2 * h, work + 2 * w);
  InitRowRescaler(&p->scaler_v, src_uv_w, src_uv_h, rows + 2 * w, w, h, 0, 1, src_w, 2 * w, src_h,
                  2 * h, work + 4 * w);
  p->emit = EmitRescaledRgb;
  if (alpha) {
    InitRowRescaler(&p->scaler_a, src_w, src_h, rows + 3 * w, w, h, 0, 1, src_w, w, src_h, h,
                    work + 6 * w);
    p->emit_alpha = EmitRescaledAlphaRgb;
  }
  return 1;
}

}  // namespace

int ApplyOutputOptions(VP8Io* io, const WebPDecodeOptions* options, int lossy) {
  const int width = io->width, height = io->height;
  io->use_cropping = options != nullptr && options->use_cropping;
  io->crop_left = 0;
  io->crop_top = 0;
  io->crop_right = width;
  io->crop_bottom = height;
  if (io->use_cropping) {
    // Lossy pictures share a chroma sample between two pixels each way, so the corner must be
    // even. The window moves rather than grows: left 5 with width 10 becomes columns 4 to 13.
    const int left = lossy ? options->crop_left & ~1 : options->crop_left;
    const int top = lossy ? options->crop_top & ~1 : options->crop_top;
    const int w = options->crop_width, h = options->crop_height;
    // The sums are taken in 64 bits, so a huge offset or size cannot wrap round and pass the
    // check.
    if (left < 0 || top < 0 || w <= 0 || h <= 0 || int64_t{left} + w > width ||
        int64_t{top} + h > height) {
      return 0;
    }
    io->crop_left = left;
    io->crop_top = top;
    io->crop_right = left + w;
    io->crop_bottom = top + h;
  }
  io->window_width = io->crop_right - io->crop_left;
  io->window_height = io->crop_bottom - io->crop_top;
  io->use_scaling = options != nullptr && options->use_scaling;
  if (io->use_scaling) {
    if (options->scaled_width <= 0 || options->scaled_height <= 0) return 0;
    io->scaled_width = options->scaled_width;
    io->scaled_height = options->scaled_height;
  }
  io->skip_loop_filter = options != nullptr && options->bypass_filtering;
  io->smooth_chroma = options == nullptr || !options->no_fancy_upsampling;
  if (io->use_scaling) {
    io->smooth_chroma = 0;
    // Loop filtering is skipped when both sides shrink below three quarters of the picture: from
    // 400 a scaled side of 299 qualifies, 300 does not. The comparison uses the picture size, not
    // the crop window.
    if (int64_t{io->scaled_width} * 4 < int64_t{width} * 3 &&
        int64_t{io->scaled_height} * 4 < int64_t{height} * 3) {
      io->skip_loop_filter = 1;
    }
  }
  return 1;
}

int OutputSetup(VP8Io* io) {
  WebPOutputParams* p = ParamsOf(io);
  const int cs = p->output->colourspace;
  const bool packed = WebPIsPacked(cs);
  // Cleared before anything can fail, so a teardown after a refused setup frees a null pointer,
  // which does nothing.
  p->memory = nullptr;
  p->emit = nullptr;
  p->emit_alpha = nullptr;
  p->last_y = 0;
  if (!ApplyOutputOptions(io, p->options, 1)) return 0;
  if (cs == kWebPYUVA && !p->has_alpha) {
    // Without an alpha plane every sample is opaque.
    const WebPYuvaPlanes& buf = p->output->planes.yuva;
    for (int j = 0; j < p->output->height; ++j) {
      memset(buf.a + static_cast<ptrdiff_t>(j) * buf.a_stride, 0xff,
             static_cast<size_t>(p->output->width));
    }
  }
  if (io->use_scaling) {
    return packed ? SetupRescaledRgb(io, p) : SetupRescaledYuv(io, p);
  }
  if (!packed) {
    p->emit = EmitYuv;
    if (cs == kWebPYUVA) p->emit_alpha = EmitAlphaYuv;
    return 1;
  }
  if (io->smooth_chroma) {
    const int64_t w = io->window_width;
    // One block holds the single row that EmitFancy carries between windows: w luma samples, then
    // two chroma rows of half that, rounded up.
    p->memory = static_cast<uint8_t*>(malloc(static_cast<size_t>(w + 2 * HalfUp(w))));
    if (p->memory == nullptr) return 0;
    p->carry_y = p->memory;
    p->carry_u = p->carry_y + w;
    p->carry_v = p->carry_u + HalfUp(w);
    p->emit = EmitFancy;
    InitUpsamplers();
  } else {
    p->emit = EmitPointSampled;
  }
  if (IsAlphaMode(cs)) p->emit_alpha = EmitAlphaPacked;
  return 1;
}

int OutputPut(const VP8Io* io) {
  WebPOutputParams* p = ParamsOf(io);
  if (io->window_width <= 0 || io->window_height <= 0) return 0;
  // Colour goes first, since on the rescaled packed path alpha is merged into pixels that the
  // converter has just written. The alpha emitter's result is ignored, so only colour rows count.
  const int rows = p->emit(io, p);
  if (p->emit_alpha != nullptr) p->emit_alpha(io, p);
  p->last_y += rows;
  return 1;
}

void OutputTeardown(const VP8Io* io) {
  WebPOutputParams* p = ParamsOf(io);
  free(p->memory);
  p->memory = nullptr;
}

}  // namespace webpdec
