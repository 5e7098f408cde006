// The H.264 SVC decoder plug-ins of the kit video path: "H264-SVC" and
// "H264" (the current PACSI form) and "H264-SVC-draft-02". A plug-in is an
// SVC decoder (dezsvcdecoder.h) with a packet tracker of its form
// (dezh264svcpackettracker.h): every STAP-A with a usable PACSI goes
// through the tracker first, which asks for the lost packets the stream
// needs; duplicates and packets older than the tracker's window are
// consumed; the rest go to the decoder.
#ifndef DEZ_SVC_DEZH264SVCDECODERPLUGIN_H_
#define DEZ_SVC_DEZH264SVCDECODERPLUGIN_H_

#include <mutex>

#include "dez/svc/dezh264svcpackettracker.h"
#include "dez/svc/dezsvcdecoder.h"
#include "platform/dez/dezcodec.h"

namespace dez {

constexpr uint32_t kDezH264SvcTrackerEntries = 1024;

struct DezH264SvcDecoderPlugIn {
  DezSvcDecoder decoder;  // first: the plug-in is a decoder
  std::mutex tracker_lock;
  DezH264SvcPacketTracker tracker;
  bool draft02;
};

const platform::DezDecoderPlugInFactory* DezH264SvcDecoderPlugInGetFactory();
const platform::DezDecoderPlugInFactory* DezH264SvcDraft02DecoderPlugInGetFactory();

// The decode entries: false with its line for a packet without payload.
// The caller keeps its records.
bool DezH264SvcDecoderPlugInDecode(DezH264SvcDecoderPlugIn* plugin,
                                   const platform::DezRtpPacket* packet,
                                   const DezMediaPayload* payload);
bool DezH264SvcDraft02DecoderPlugInDecode(DezH264SvcDecoderPlugIn* plugin,
                                          const platform::DezRtpPacket* packet,
                                          const DezMediaPayload* payload);

}  // namespace dez

#endif  // DEZ_SVC_DEZH264SVCDECODERPLUGIN_H_
