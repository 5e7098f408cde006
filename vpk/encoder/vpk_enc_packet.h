// The encoder's output packets: a coded frame (or, with partitions handed
// out one by one, a partition of it) or a frame's PSNR, and the list the
// encoder appends them to for the codec interface (vpk/vpk_codec.h) to hand
// out.
#ifndef VPK_VPK_ENC_PACKET_H_
#define VPK_VPK_ENC_PACKET_H_

#include <cstddef>
#include <cstdint>

// Output packets.
constexpr int VPK_PKT_FRAME = 0;
constexpr int VPK_PKT_PSNR = 2;
constexpr int VPK_FRAME_KEY = 0x1;
constexpr int VPK_FRAME_DROPPABLE = 0x2;
constexpr int VPK_FRAME_INVISIBLE = 0x4;
constexpr int VPK_FRAME_FRAGMENT = 0x8;

struct vpk_enc_packet {
  int kind = VPK_PKT_FRAME;
  union {
    struct {
      void* buf;
      size_t sz;
      int64_t pts;
      unsigned long duration;
      int flags;
      int partition_id;
    } frame;
    struct {
      uint64_t sse[4];
      unsigned samples[4];
      double psnr[4];
    } psnr;
  } data = {};
};

constexpr unsigned kVpkPacketListCapacity = 64;

struct vpk_packet_list {
  unsigned cnt = 0;
  unsigned max = kVpkPacketListCapacity;
  vpk_enc_packet pkts[kVpkPacketListCapacity];
};

// Appends a copy of |packet|: 0, or -1 when the list is full.
int vpk_packet_list_add(vpk_packet_list* list, const vpk_enc_packet* packet);

#endif  // VPK_VPK_ENC_PACKET_H_
