// The file-level decode: container, decoder, output stage.
#include "webpdec/decode.h"

#include "webpdec/container.h"
#include "webpdec/output_buffer.h"
#include "webpdec/vp8_decoder.h"
#include "webpdec/vp8l_decoder.h"

namespace webpdec {

// Finds the image payload, hands it to the lossy or the lossless decoder and lets the output
// callbacks write the pixels, with the output parameters travelling as the owner of the io object.
// In both branches the headers come first, because they supply the width and height that the
// output buffer is prepared with, and the image is decoded only into a prepared buffer. WebPDecode
// checks the image information before it enters here.
WebPStatus DecodeIntoOutput(const uint8_t* data, size_t size, WebPOutputParams* params) {
  WebPChunkLayout layout{};
  layout.data = data;
  layout.size = size;
  WebPStatus status = ParseChunkLayout(&layout);
  if (status != kWebPOk) return status;
  VP8Io io;
  VP8InitIo(&io, kWebPInterfaceVersion);
  io.data = data + layout.offset;
  // This reaches to the end of the input, not of the chunk; only the lossless branch trims it.
  io.data_size = size - layout.offset;
  io.put = OutputPut;
  io.setup = OutputSetup;
  io.teardown = OutputTeardown;
  io.owner = params;
  if (layout.lossless) {
    VP8LDecoderState* dec = VP8LNew();
    if (dec == nullptr) {
      status = kWebPOutOfMemory;
    } else {
      params->has_alpha = 0;
      // The chunk's pad byte is no part of the bit stream.
      if (layout.image_size < io.data_size) io.data_size = layout.image_size;
      if (!DecodeLosslessHeader(dec, &io)) {
        // The status lives in the decoder, so it must be copied out before the decoder is deleted.
        status = dec->status;
      } else if (!ApplyOutputOptions(&io, params->options, 0)) {
        // The crop window is checked as given, without rounding to even.
        status = kWebPInvalidParameter;
      } else {
        status = PrepareOutputBuffer(io.width, io.height, params->options, params->output);
        if (status == kWebPOk && !DecodeLosslessImage(dec)) status = dec->status;
      }
      VP8LDelete(dec);
    }
  } else {
    VP8DecoderState* dec = VP8New();
    if (dec == nullptr) {
      status = kWebPOutOfMemory;
    } else {
      dec->alpha_data = layout.alpha;
      dec->alpha_data_size = layout.alpha_size;
      params->has_alpha = layout.alpha != nullptr;
      if (!VP8GetHeaders(dec, &io)) {
        status = dec->status;
      } else {
        status = PrepareOutputBuffer(io.width, io.height, params->options, params->output);
        if (status == kWebPOk && !VP8Decode(dec, &io)) status = dec->status;
      }
      VP8Delete(dec);
    }
  }
  // A decode can fail after the buffer was prepared, so both branches meet here to give it back.
  if (status != kWebPOk) ReleaseOutputBuffer(params->output);
  return status;
}

WebPStatus WebPDecode(const uint8_t* data, size_t size, WebPDecodeSetup* setup) {
  if (setup == nullptr) return kWebPInvalidParameter;
  const WebPStatus info = ReadBitstreamInfo(data, size, &setup->info);
  if (info != kWebPOk) return info == kWebPNotEnoughData ? kWebPBitstreamError : info;
  WebPOutputParams params{};
  params.output = &setup->output;
  params.options = &setup->options;
  return DecodeIntoOutput(data, size, &params);
}

}  // namespace webpdec
