// Small pieces that the decoder's tests share.

#ifndef WEBPDEC_TESTING_DECODER_HELPERS_H_
#define WEBPDEC_TESTING_DECODER_HELPERS_H_

#include "webpdec/vp8_decoder.h"

namespace webpdec {
namespace testing {

// Frees a lossy decoder's state, for std::unique_ptr.
struct DecoderFree {
  void operator()(VP8DecoderState* d) const { VP8Delete(d); }
};

// A processor-feature query that answers no to everything: the plain kernels.
inline int NoFeatures(int) { return 0; }

}  // namespace testing
}  // namespace webpdec

#endif  // WEBPDEC_TESTING_DECODER_HELPERS_H_
