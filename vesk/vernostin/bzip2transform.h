// A stream transform that compresses or decompresses with bzip2, for the
// transform adapter of the base library.

#ifndef VESK_VERNOSTIN_BZIP2TRANSFORM_H_
#define VESK_VERNOSTIN_BZIP2TRANSFORM_H_

#include <cstddef>

#include "vesk/base/transformstreamadapter.h"

namespace ostin {

class Bzip2Transform : public vesk_base::StreamTransform {
 public:
  // |block_size| is bzip2's 1..9 (hundreds of kB), used when compressing.
  // Should the library refuse to start, the transform holds no state and
  // every Transform fails.
  Bzip2Transform(bool compress, int block_size);
  ~Bzip2Transform() override;

  Bzip2Transform(const Bzip2Transform&) = delete;
  Bzip2Transform& operator=(const Bzip2Transform&) = delete;

  // SR_SUCCESS while more is to come, SR_EOS once the end of the bzip2
  // stream has been produced (compressing with |flush|) or read
  // (decompressing), SR_ERROR for anything else.
  vesk_base::StreamResult Transform(const void* input, size_t* in_length,
                                    void* output, size_t* out_length,
                                    bool flush) override;

 private:
  struct State;  // the library's stream record

  State* state_;
  bool compress_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_BZIP2TRANSFORM_H_
