/*
 * Runs the library's template coders on files, forwards or backwards. The byte coders and the
 * cosine transform read a whole file into a byte array, code it into a second array and write that
 * out. The graph coder has its own branch: encoding starts from a stored graph object, while
 * decoding prints the graph to standard output instead of writing a file.
 */
#include "demo/face/tarseltool/tarseltool_coder.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"

namespace {

// unique_ptr calls its deleter only for a non-null handle, so a failed fopen does not reach
// fclose.
struct coderToolCloser {
  void operator()(std::FILE* fileA) const { std::fclose(fileA); }
};

ebs_ByteArr coderToolRead(const char* fileA) {
  std::unique_ptr<std::FILE, coderToolCloser> fileL(std::fopen(fileA, "rb"));
  if (!fileL) throw ert_Error("tarseltool: cannot open '%s'", fileA);
  ebs_ByteArr bytesL;
  uint8 bufferL[65536];
  size_t readL;
  while ((readL = std::fread(bufferL, 1, sizeof(bufferL), fileL.get())) > 0) {
    const int32 atL = bytesL.sizeE;
    // The sum is formed in 64 bits and tested before the cast, so the int32 size cannot overflow.
    if (static_cast<int64>(atL) + static_cast<int64>(readL) > ert_maxArrayBytes) {
      throw ert_Error("tarseltool: '%s' is too large", fileA);
    }
    // The loop relies on the earlier bytes surviving the growth, since only the new chunk is
    // copied. A file of 70000 bytes arrives as 65536 bytes at 0 and 4464 bytes at 65536.
    bytesL.size(atL + static_cast<int32>(readL), true);
    std::memcpy(bytesL.dataE + atL, bufferL, readL);
  }
  return bytesL;
}

void coderToolWrite(const ebs_ByteArr& bytesA, const char* fileA) {
  std::unique_ptr<std::FILE, coderToolCloser> fileL(std::fopen(fileA, "wb"));
  // The flush belongs to the test because fwrite may only have filled the buffer, and the deleter
  // ignores what fclose returns. An empty array passes and leaves an empty file.
  if (!fileL ||
      std::fwrite(bytesA.dataE, 1, static_cast<size_t>(bytesA.sizeE), fileL.get()) !=
          static_cast<size_t>(bytesA.sizeE) ||
      std::fflush(fileL.get()) != 0) {
    throw ert_Error("tarseltool: cannot write '%s'", fileA);
  }
}

}  // namespace

int tarselRunCoder(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[0], "coder") != 0) return 2;
  const bool encodeL = std::strcmp(argv[2], "encode") == 0;
  if (!encodeL && std::strcmp(argv[2], "decode") != 0) return 2;
  if (std::strcmp(argv[1], "graph") == 0) {
    if (encodeL && argc == 5) {
      esm_InFStreamPtr streamL = esm_InFStreamPtr::create(argv[3], esm_IO_AUTO);
      ebs_ObjectPtr ptrL;
      ebs_readObjectPtr(ptrL, *streamL);
      const auto* graphL = ptrL ? dynamic_cast<const egp_SpatialGraph*>(ptrL.get()) : nullptr;
      if (graphL == nullptr) {
        throw ert_Error("tarseltool: '%s' holds no object of class 'egp_SpatialGraph'", argv[3]);
      }
      ebs_ByteArr codedL;
      vpt_graphEncode(*graphL, codedL);
      coderToolWrite(codedL, argv[4]);
      return 0;
    }
    if (!encodeL && argc == 4) {
      vpt_graphDecode(coderToolRead(argv[3])).write(esm_stdOut());
      esm_stdOut().sync();
      return 0;
    }
    return 2;
  }
  if (argc != 5) return 2;
  const ebs_ByteArr inL = coderToolRead(argv[3]);
  ebs_ByteArr outL;
  if (std::strcmp(argv[1], "dct") == 0) {
    // Rows of eight little-endian int32 values, each transformed alone.
    if (inL.sizeE % 32 != 0) {
      throw ert_Error("tarseltool: '%s' does not hold rows of eight 32-bit values", argv[3]);
    }
    outL.size(inL.sizeE);
    for (int32 at = 0; at < inL.sizeE; at += 32) {
      // Copied through local arrays because the bytes need not be aligned for int32. With 64 input
      // bytes, at takes the values 0 and 32.
      int32 rowL[8];
      int32 resultL[8];
      std::memcpy(rowL, inL.dataE + at, sizeof(rowL));
      encodeL ? vpt_dct8(rowL, resultL) : vpt_idct8(rowL, resultL);
      std::memcpy(outL.dataE + at, resultL, sizeof(resultL));
    }
    coderToolWrite(outL, argv[4]);
    return 0;
  }
  if (std::strcmp(argv[1], "rle") == 0) {
    encodeL ? vpt_rlEncode(inL, outL) : vpt_rlDecode(inL, outL);
  } else if (std::strcmp(argv[1], "huffman") == 0) {
    encodeL ? vpt_huffmanEncode(inL, outL) : vpt_huffmanDecode(inL, outL);
  } else {
    // Returns before the write, so an unknown coder name creates no output file.
    return 2;
  }
  coderToolWrite(outL, argv[4]);
  return 0;
}
