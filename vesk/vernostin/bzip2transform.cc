#include "vesk/vernostin/bzip2transform.h"

#include <bzlib.h>

#include <cstring>

namespace ostin {

using vesk_base::SR_EOS;
using vesk_base::SR_ERROR;
using vesk_base::SR_SUCCESS;
using vesk_base::StreamResult;

struct Bzip2Transform::State {
  bz_stream stream;
};

Bzip2Transform::Bzip2Transform(bool compress, int block_size)
    : state_(new State), compress_(compress) {
  memset(&state_->stream, 0, sizeof(state_->stream));
  int result = compress
                   ? BZ2_bzCompressInit(&state_->stream, block_size, 0, 0)
                   : BZ2_bzDecompressInit(&state_->stream, 0, 0);
  if (result != BZ_OK) {
    delete state_;
    state_ = nullptr;
  }
}

Bzip2Transform::~Bzip2Transform() {
  if (!state_) return;
  if (compress_) {
    BZ2_bzCompressEnd(&state_->stream);
  } else {
    BZ2_bzDecompressEnd(&state_->stream);
  }
  delete state_;
}

StreamResult Bzip2Transform::Transform(const void* input, size_t* in_length,
                                       void* output, size_t* out_length,
                                       bool flush) {
  if (!state_ || !in_length || !out_length) return SR_ERROR;
  bz_stream& s = state_->stream;
  // The library counts in unsigned int; larger pieces go in over several
  // calls.
  const unsigned int kMaxPiece = 1u << 30;
  const unsigned int in_avail =
      *in_length > kMaxPiece ? kMaxPiece : static_cast<unsigned int>(*in_length);
  const unsigned int out_avail = *out_length > kMaxPiece
                                     ? kMaxPiece
                                     : static_cast<unsigned int>(*out_length);

  // Running the compressor without input or without room makes no progress,
  // which the library reports as a parameter error. That is no failure of
  // the stream: report that nothing moved.
  if (compress_ && !flush && (in_avail == 0 || out_avail == 0)) {
    *in_length = 0;
    *out_length = 0;
    return SR_SUCCESS;
  }

  s.next_in = const_cast<char*>(static_cast<const char*>(input));
  s.avail_in = in_avail;
  s.next_out = static_cast<char*>(output);
  s.avail_out = out_avail;

  int result;
  int expected;
  if (compress_) {
    result = BZ2_bzCompress(&s, flush ? BZ_FINISH : BZ_RUN);
    expected = flush ? BZ_FINISH_OK : BZ_RUN_OK;
  } else {
    result = BZ2_bzDecompress(&s);
    expected = BZ_OK;
  }

  *in_length = in_avail - s.avail_in;
  *out_length = out_avail - s.avail_out;

  if (result == BZ_STREAM_END) return SR_EOS;
  if (result == expected) return SR_SUCCESS;
  return SR_ERROR;
}

}  // namespace ostin
