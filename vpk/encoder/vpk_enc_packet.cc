/*
 * Copies the packet into the next free slot, bounded by both the list's own limit and its array
 * size.
 */
#include "vpk/encoder/vpk_enc_packet.h"

int vpk_packet_list_add(vpk_packet_list* list, const vpk_enc_packet* packet) {
  if (list->cnt >= list->max || list->cnt >= kVpkPacketListCapacity) return -1;
  list->pkts[list->cnt++] = *packet;
  return 0;
}
