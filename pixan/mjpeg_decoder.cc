/*
 * Decodes one JPEG image at a time through libjpeg and hands its component rows, still at their
 * own sampling, to a callback one row block after another. LoadFrame checks the markers, points
 * the library at the caller's bytes, reads the header and sizes one row buffer per component.
 * DecodeToCallback then starts the library, reads past the rows above the centred part and
 * delivers the rest from those buffers, which the next read overwrites. Running out of data shows
 * up as a short return value, while library errors jump back to the recovery point saved by the
 * operation in progress.
 */
#include "pixan/mjpeg_decoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace pixan {

// The library's standard error manager followed by the recovery point of the
// public operation in progress.
struct MJpegDecoder::ErrorManager {
  jpeg_error_mgr base;
  // A jump is valid only while the function that called setjmp is still running, so LoadFrame,
  // UnloadFrame, DecodeToCallback and the destructor each save their own point.
  jmp_buf recovery;
};

// Source callbacks: hand the library the next buffer of the list, or report
// that no more data is coming (a suspension, which the decoder treats as
// failure, so a truncated sample never blocks).
void init_source(j_decompress_ptr cinfo);
boolean fill_input_buffer(j_decompress_ptr cinfo);
void skip_input_data(j_decompress_ptr cinfo, long count);
void term_source(j_decompress_ptr cinfo);
void ErrorHandler(j_common_ptr cinfo);

namespace {

bool NextBuffer(j_decompress_ptr cinfo) {
  // client_data stays null until the first LoadFrame; next counts the buffers already handed out.
  auto* list = static_cast<MJpegDecoder::BufferList*>(cinfo->client_data);
  if (list == nullptr || list->next >= list->count) return false;
  const MJpegDecoder::Buffer& buffer = list->buffers[list->next++];
  cinfo->src->next_input_byte = buffer.data;
  cinfo->src->bytes_in_buffer = buffer.size;
  return true;
}

}  // namespace

// The library calls this when it begins the header, so the single buffer listed by LoadFrame is
// taken here and a later fill request finds none.
void init_source(j_decompress_ptr cinfo) { NextBuffer(cinfo); }

boolean fill_input_buffer(j_decompress_ptr cinfo) { return NextBuffer(cinfo) ? TRUE : FALSE; }

// With 10 bytes left, a skip of 4 leaves 6, and a skip of 10 or more leaves none, so the next read
// goes to fill_input_buffer.
void skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  const size_t skip = static_cast<size_t>(count);
  if (skip >= src->bytes_in_buffer) {
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
  } else {
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
  }
}

// The sample belongs to the caller, so there is nothing to release.
void term_source(j_decompress_ptr) {}

// Never returns to the library: back to the saved recovery point.
void ErrorHandler(j_common_ptr cinfo) {
  // The standard manager is the first member of the extended one.
  longjmp(reinterpret_cast<MJpegDecoder::ErrorManager*>(cinfo->err)->recovery, 1);
}

bool ValidateJpeg(const uint8_t* sample, size_t size) {
  if (sample == nullptr || size < 64) return false;
  if (sample[0] != 0xff || sample[1] != 0xd8) return false;
  bool inside = true;
  // The scan looks at byte pairs and does not parse segments, so an end marker inside a comment
  // also passes; a frame cut after it is caught later, when a read comes up short.
  for (size_t i = 2; i + 1 < size; ++i) {
    if (sample[i] != 0xff) continue;
    if (sample[i + 1] == 0xd8) {
      inside = true;
    } else if (sample[i + 1] == 0xd9 && inside) {
      return true;
    }
  }
  return false;
}

MJpegDecoder::MJpegDecoder()
    : decompress_(new jpeg_decompress_struct()),
      source_(new jpeg_source_mgr()),
      error_(new ErrorManager()) {
  // jpeg_std_error fills in the default handlers, so error_exit is replaced after it; the default
  // one ends the process.
  decompress_->err = jpeg_std_error(&error_->base);
  error_->base.error_exit = ErrorHandler;
  decompress_->client_data = nullptr;
  source_->init_source = init_source;
  source_->fill_input_buffer = fill_input_buffer;
  source_->skip_input_data = skip_input_data;
  source_->resync_to_restart = jpeg_resync_to_restart;
  source_->term_source = term_source;
  // Creating the record does not raise errors for a matching version and
  // size.
  jpeg_CreateDecompress(decompress_, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  // Set after creation, because jpeg_CreateDecompress clears the record apart from err and
  // client_data.
  decompress_->src = source_;
}

MJpegDecoder::~MJpegDecoder() {
  if (setjmp(error_->recovery) == 0) jpeg_destroy_decompress(decompress_);
  delete decompress_;
  delete source_;
  delete error_;
  DestroyOutputBuffers();
}

bool MJpegDecoder::LoadFrame(const uint8_t* sample, size_t size) {
  if (!ValidateJpeg(sample, size)) return false;
  // Only the pointer is kept, so the sample must stay valid until the library is idle again.
  buffer_ = {sample, size};
  list_ = {&buffer_, 1, 0};
  decompress_->client_data = &list_;
  if (setjmp(error_->recovery) != 0) {
    jpeg_abort_decompress(decompress_);
    return false;
  }
  // A header cut short returns JPEG_SUSPENDED and raises no error, so the result is tested in
  // addition to the recovery point.
  if (jpeg_read_header(decompress_, TRUE) != JPEG_HEADER_OK) {
    jpeg_abort_decompress(decompress_);
    return false;
  }
  const int64_t w = decompress_->image_width, h = decompress_->image_height;
  // The product is taken in 64 bits. 16384 by 1024 is exactly the pixel limit and passes; 16384 by
  // 1025 is refused although both sides are in range.
  if (w > kMaxJpegSide || h > kMaxJpegSide || w * h > kMaxJpegPixels) {
    jpeg_abort_decompress(decompress_);
    return false;
  }
  AllocOutputBuffers(decompress_->num_components);
  // In a 4:2:0 frame the largest vertical factor is 2, which gives 16 luma rows and 8 rows for
  // each chroma component.
  for (int i = 0; i < components_; ++i) {
    const jpeg_component_info& c = decompress_->comp_info[i];
    // The library writes 8 rows per vertical factor and whole blocks of the
    // component's width; the buffer holds at least that.
    int rows = (8 * decompress_->max_v_samp_factor + GetVertSubSampFactor(i) - 1) /
               GetVertSubSampFactor(i);
    if (rows < 8 * c.v_samp_factor) rows = 8 * c.v_samp_factor;
    const int stride = GetComponentStride(i);
    const bool rows_changed = rows != row_counts_[i];
    if (rows_changed) {
      delete[] row_pointers_[i];
      row_pointers_[i] = new uint8_t*[rows];
      row_counts_[i] = rows;
    }
    // The buffer holds rows times stride bytes, so a change in either replaces it.
    if (stride != row_strides_[i] || rows_changed) {
      delete[] row_buffers_[i];
      row_buffers_[i] = new uint8_t[static_cast<size_t>(rows) * stride];
      row_strides_[i] = stride;
    }
  }
  return true;
}

bool MJpegDecoder::UnloadFrame() {
  if (setjmp(error_->recovery) != 0) return false;
  jpeg_abort_decompress(decompress_);
  return true;
}

int MJpegDecoder::GetWidth() const { return static_cast<int>(decompress_->image_width); }
int MJpegDecoder::GetHeight() const { return static_cast<int>(decompress_->image_height); }
int MJpegDecoder::GetColorSpace() const { return decompress_->jpeg_color_space; }
int MJpegDecoder::GetNumComponents() const { return decompress_->num_components; }
// comp_info lives in the library's memory for the current image, so the component getters may be
// used only while a frame is loaded.
int MJpegDecoder::GetHorizSampFactor(int i) const {
  return decompress_->comp_info[i].h_samp_factor;
}
int MJpegDecoder::GetVertSampFactor(int i) const {
  return decompress_->comp_info[i].v_samp_factor;
}
int MJpegDecoder::GetVertSubSampFactor(int i) const {
  return decompress_->max_v_samp_factor / decompress_->comp_info[i].v_samp_factor;
}
// Width 101 in 4:2:0 gives 104 for luma, and 51 rounded up to 56 for chroma.
int MJpegDecoder::GetComponentStride(int i) const {
  const jpeg_component_info& c = decompress_->comp_info[i];
  const int hs = decompress_->max_h_samp_factor / c.h_samp_factor;
  const int width = static_cast<int>(decompress_->image_width);
  const int stride = ((width + hs - 1) / hs + 7) & ~7;
  const int blocks = static_cast<int>(c.width_in_blocks) * DCTSIZE;
  return stride > blocks ? stride : blocks;
}

int MJpegDecoder::RowBlock() const { return DCTSIZE * decompress_->max_v_samp_factor; }

void MJpegDecoder::AllocOutputBuffers(int components) {
  if (components == components_) return;
  DestroyOutputBuffers();
  // The empty parentheses zero the arrays, so the first LoadFrame sees every size as changed and
  // deletes only null pointers.
  row_pointers_ = new uint8_t**[components]();
  row_counts_ = new int[components]();
  row_buffers_ = new uint8_t*[components]();
  row_strides_ = new int[components]();
  components_ = components;
}

void MJpegDecoder::DestroyOutputBuffers() {
  for (int i = 0; i < components_; ++i) {
    delete[] row_pointers_[i];
    delete[] row_buffers_[i];
  }
  delete[] row_pointers_;
  delete[] row_counts_;
  delete[] row_buffers_;
  delete[] row_strides_;
  row_pointers_ = nullptr;
  row_counts_ = nullptr;
  row_buffers_ = nullptr;
  row_strides_ = nullptr;
  components_ = 0;
}

// jpeg_read_header resets these settings to defaults, so they are made again for each frame, after
// LoadFrame. raw_data_out turns off upsampling and colour conversion.
bool MJpegDecoder::StartDecode() {
  decompress_->raw_data_out = TRUE;
  decompress_->dct_method = JDCT_IFAST;
  decompress_->do_fancy_upsampling = FALSE;
  decompress_->do_block_smoothing = FALSE;
  decompress_->quantize_colors = FALSE;
  decompress_->dither_mode = JDITHER_NONE;
  return jpeg_start_decompress(decompress_) == TRUE;
}

// Runs before each decode because LoadFrame can replace a row buffer or its stride and keep the
// old pointer array.
void MJpegDecoder::SetScanlinePointers() {
  for (int i = 0; i < components_; ++i) {
    for (int j = 0; j < row_counts_[i]; ++j) {
      row_pointers_[i][j] = row_buffers_[i] + static_cast<ptrdiff_t>(j) * row_strides_[i];
    }
  }
}

// The library returns 0 when the data runs out and otherwise the full block height, even for a
// last block only partly covered by the image.
bool MJpegDecoder::DecodeImcuRow() {
  const JDIMENSION rows = static_cast<JDIMENSION>(RowBlock());
  return jpeg_read_raw_data(decompress_, row_pointers_, rows) == rows;
}

bool MJpegDecoder::DecodeToCallback(Callback callback, void* opaque, int width, int height) {
  const bool skip_frame = height == -GetHeight();
  // Other negative heights would hand the callback a negative row count,
  // which it would take for a huge one and write past the destination.
  if (components_ == 0 || width != GetWidth() || (height < 0 && !skip_frame) ||
      height > GetHeight()) {
    // Nothing has been read yet, so the frame stays loaded and the caller still has to call
    // UnloadFrame.
    return false;
  }
  if (setjmp(error_->recovery) != 0) {
    // The library raised an error: back to idle, nothing resumed.
    jpeg_abort_decompress(decompress_);
    return false;
  }
  const bool ok = DecodeRows(callback, opaque, height);
  jpeg_abort_decompress(decompress_);
  return ok;
}

bool MJpegDecoder::DecodeRows(Callback callback, void* opaque, int height) {
  if (!StartDecode()) return false;
  SetScanlinePointers();
  const int block = RowBlock();
  // Minus the frame's height skips all of it: nothing is left to deliver.
  int skip = (GetHeight() - height) / 2;
  int left = height > 0 ? height : 0;
  const int n = components_;
  uint8_t* planes[MAX_COMPONENTS];
  int strides[MAX_COMPONENTS];
  for (int i = 0; i < n; ++i) strides[i] = row_strides_[i];
  // Blocks above the centre must still be decoded, since the compressed data can only be read in
  // order.
  while (skip >= block) {
    if (!DecodeImcuRow()) return false;
    skip -= block;
  }
  if (skip > 0) {
    if (!DecodeImcuRow()) return false;
    for (int i = 0; i < n; ++i) {
      // With 5 rows skipped in a 4:2:0 block, luma starts at row 5 and chroma at row 2.
      planes[i] = row_buffers_[i] + static_cast<ptrdiff_t>(skip / GetVertSubSampFactor(i)) *
                                        row_strides_[i];
    }
    const int rows = block - skip < left ? block - skip : left;
    // rows is 0 when nothing is to be delivered; the block was then read only to find out whether
    // the data is there.
    if (rows > 0) callback(opaque, planes, strides, rows);
    left -= rows;
  }
  // Later blocks are delivered from their first row, so the offsets of the partial block are
  // dropped.
  for (int i = 0; i < n; ++i) planes[i] = row_buffers_[i];
  while (left > 0) {
    if (!DecodeImcuRow()) return false;
    const int rows = left < block ? left : block;
    callback(opaque, planes, strides, rows);
    left -= rows;
  }
  return true;
}

}  // namespace pixan
