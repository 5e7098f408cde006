// The byte coders of stored templates: a run-length and a Huffman coder of
// byte arrays (each closed by the 32-bit sum of the uncompressed bytes), the
// coded form of a landmark graph's nodes, the 8x8 integer cosine transform
// pair, the plane-interleaved 32-bit values of the graph form and the
// distance between a graph's two reference nodes. Multi-byte numbers are
// little-endian. Errors throw ert_Error "<signature>:\n<message>".
//
// Decoders check the declared size before it sizes anything: a run-length
// form may declare at most 256 bytes per byte of input, a Huffman form at
// most 8 per code byte (2^26 for the one-value form, which has no sum).
#ifndef TARSEL_CUE_VPT_TEMPLATECODERS_H_
#define TARSEL_CUE_VPT_TEMPLATECODERS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

// n (uint32), the escape byte E (the least frequent value, the smallest on
// ties), the runs of at most 256 equal bytes (E, L - 1, v when L >= 3 or
// v = E, else v written L times), the sum.
void vpt_rlEncode(const ebs_ByteArr& inA, ebs_ByteArr& outA);
ebs_ByteArr vpt_rlEncode(const ebs_ByteArr& inA);
void vpt_rlDecode(const ebs_ByteArr& inA, ebs_ByteArr& outA);
ebs_ByteArr vpt_rlDecode(const ebs_ByteArr& inA);

// n, m - 1, then for m = 1 the value; else the tree table (two children per
// internal node, the root first), the leaf flags of the table entries and
// the code bits, least significant bit first, then the sum.
void vpt_huffmanEncode(const ebs_ByteArr& inA, ebs_ByteArr& outA);
void vpt_huffmanDecode(const ebs_ByteArr& inA, ebs_ByteArr& outA);

// The run-length form of K + 0x80808080 and 5K + 9 words (principal matrix
// times 65536, x, y, z times 256, ids, the low 31 flag bits) in four byte
// planes, each offset by 0x80808080. Graphs with edges are refused.
void vpt_graphEncode(const egp_SpatialGraph& graphA, ebs_ByteArr& outA);
egp_SpatialGraph vpt_graphDecode(const ebs_ByteArr& inA);

// One-dimensional integer kernels (cosines in units of 1/256) and the 8x8
// forms: rows transformed and transposed, then the rows again.
void vpt_dct8(const int32 inA[8], int32 outA[8]);
void vpt_idct8(const int32 inA[8], int32 outA[8]);
void vpt_dct8x8(const int32 inA[64], int32 outA[64]);
void vpt_idct8x8(const int32 inA[64], int32 outA[64]);

// The bytes of valueA - 0x7F7F7F80 at bufA[0], bufA[stride], ... and back.
void vpt_writeUint32(uint32 valueA, uint8* bufA, int32 strideA);
uint32 vpt_readUint32(const uint8* bufA, int32 strideA);

// The 3D distance between the nodes with ids 0 and 1; -1 when one is
// missing.
float vpt_nodeDistance(const egp_SpatialGraph& graphA);

#endif  // TARSEL_CUE_VPT_TEMPLATECODERS_H_
