// The packetiser of the H.264 SVC encoder plug-in: it gives the encoder its
// output buffers and slice size limit, keeps each picture's NAL units in
// encoder-thread order, puts a prefix NAL unit before base-layer slices of
// SVC streams, aggregates slices into STAP-A payloads of at most 1200
// bytes with a PACSI NAL unit first, adds the parameter sets and the
// scalability SEI to the first packet of every intra picture and marks
// every payload with its priority, drop class, caching, FEC and marker
// bits for the sender. Its state lives in the plug-in record, under the
// plug-in lock.
#ifndef DEZ_SVC_DEZH264SVCPACKETISER_H_
#define DEZ_SVC_DEZH264SVCPACKETISER_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezbuffer.h"

namespace dez {

struct DezH264SvcEncoderPlugIn;

// The marks of a payload of spatial layer |layer| and temporal id |t|.
struct DezH264SvcPacketMarks {
  uint8_t priority;
  uint32_t drop_class;
  bool fec;
};
DezH264SvcPacketMarks DezH264SvcPacketiserMarks(const DezH264SvcEncoderPlugIn* plugin, int layer,
                                                int t, bool clear);

// Encoder callbacks (the user pointer is the plug-in).
bool DezH264SvcPacketiserGetBuffer(void* plugin, int thread, platform::DezDataBuffer* buffer,
                                   size_t* limit);
void DezH264SvcPacketiserProcessEncodedBuffer(void* plugin, int thread,
                                              platform::DezDataBuffer* nal);

// Bytes the first packet of an intra picture carries on top of its slice:
// the parameter sets and the scalability SEI, each with its STAP-A size.
// Call under the plug-in lock.
size_t DezH264SvcPacketiserIntraExtraOverhead(DezH264SvcEncoderPlugIn* plugin);

// Per-picture state cleared (under the plug-in lock).
void DezH264SvcPacketiserStartPicture(DezH264SvcEncoderPlugIn* plugin);
// Pending aggregation and in-order slices dropped (under the plug-in lock).
void DezH264SvcPacketiserDropPending(DezH264SvcEncoderPlugIn* plugin);
// Sizes the per-thread vectors; false without memory.
bool DezH264SvcPacketiserSizeThreads(DezH264SvcEncoderPlugIn* plugin, int threads);
void DezH264SvcPacketiserDestruct(DezH264SvcEncoderPlugIn* plugin);

}  // namespace dez

#endif  // DEZ_SVC_DEZH264SVCPACKETISER_H_
