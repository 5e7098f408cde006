// An owning pointer to a decoder instance, for tests and tools.

#ifndef VPK_TESTING_VP8_DECODER_PTR_H_
#define VPK_TESTING_VP8_DECODER_PTR_H_

#include <memory>

#include "vpk/decoder/vp8_decoder.h"

namespace vpk_testing {

struct DecoderDeleter {
  void operator()(vp8_decoder* pbi) const { vp8_decoder_remove(pbi); }
};
using DecoderPtr = std::unique_ptr<vp8_decoder, DecoderDeleter>;

// A decoder with error concealment and input fragments as given.
inline DecoderPtr MakeDecoder(int concealment = 0, int fragments = 0) {
  vp8_decoder_config config;
  config.error_concealment = concealment;
  config.input_fragments = fragments;
  return DecoderPtr(vp8_decoder_create(&config));
}

}  // namespace vpk_testing

#endif  // VPK_TESTING_VP8_DECODER_PTR_H_
