/*
 * Builds the H.264 SVC decoder plug-ins for two PACSI forms and exposes each as a factory with a
 * table of entries. A packet coming in through a decode entry is first offered to the tracker,
 * then counted by layer, and then either dropped as a retransmission or passed on to the SVC
 * decoder. The tracker answers through two callbacks, which turn its findings into NACKs,
 * withdrawn NACKs and intra requests. Both forms run the same code, steered by the draft02 flag
 * set at construction. Calls that add packets to the tracker or destroy it hold tracker_lock.
 */
#include "dez/svc/dezh264svcdecoderplugin.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "dez/svc/dezh264svcencoderplugin.h"
#include "platform/dez/dezh264rtp.h"
#include "platform/dez/dezh264syntax.h"

namespace dez {

namespace {

using platform::DezLog;

int DezSvcPlugInCategory() { return DezH264SvcLogCategory(DEZ_SVC_LOG_DECODER); }
int DezSvcNackCategory() { return DezH264SvcLogCategory(DEZ_SVC_LOG_DECODER_NACK); }

// The owner is the plug-in pointer given to the tracker when it was constructed, so a callback can
// get back to the decoder.
DezH264SvcDecoderPlugIn* DezSvcPlugInOf(DezH264SvcPacketTracker* tracker) {
  return static_cast<DezH264SvcDecoderPlugIn*>(tracker->owner);
}

// When the tracker calls back from inside a call made under tracker_lock, that lock is already
// held. A std::mutex cannot be taken twice by one thread, so neither callback may lock it.
void DezSvcTrackerNeeded(DezH264SvcPacketTracker* tracker, uint16_t sequence) {
  DezH264SvcDecoderPlugIn* p = DezSvcPlugInOf(tracker);
  DezLog(DezSvcNackCategory(), platform::DEZ_LOG_DEBUG,
         "SVC tracker indicated RTP packet %u needed for source %u", sequence, p->decoder.source);
  DezDecoderPlugInSendNack(&p->decoder.common, sequence);
}

void DezSvcTrackerNotNeeded(DezH264SvcPacketTracker* tracker, uint16_t sequence, int reason) {
  DezH264SvcDecoderPlugIn* p = DezSvcPlugInOf(tracker);
  // Tested first so that the reason's name is not looked up when the line would not be written.
  if (platform::DezLogIsEnabled(DezSvcNackCategory(), platform::DEZ_LOG_DEBUG)) {
    DezLog(DezSvcNackCategory(), platform::DEZ_LOG_DEBUG,
           "SVC tracker indicated RTP packet %u not needed for source %u: %s.%s", sequence,
           p->decoder.source, DezH264SvcTrackerReasonName(reason),
           reason == DEZ_H264_REASON_PURGED ? "  Requesting Intra." : "");
  }
  // A packet that arrived needs no withdrawal here. For any other reason the NACK is withdrawn,
  // and a purged packet runs both lines: its NACK goes and an intra picture is requested in its
  // place.
  if (reason != DEZ_H264_REASON_RECEIVED) DezDecoderPlugInClearNack(&p->decoder.common, sequence);
  if (reason == DEZ_H264_REASON_PURGED) DezDecoderPlugInSendFir(&p->decoder.common);
}

// What the tracker gets of one packet's SEIs.
struct DezSvcTrackerSeis {
  bool has_ssei = false;
  platform::DezH264ScalabilityInfo ssei;
  bool has_lnp = false;
  std::vector<uint16_t> lnp;
};

// One SEI unit: false when the packet is not to be tracked.
bool DezSvcSeiForTracker(const DezH264SvcDecoderPlugIn* p, unsigned index, const uint8_t* nal,
                         size_t length, DezSvcTrackerSeis* seis) {
  const int category = DezSvcNackCategory();
  const unsigned source = p->decoder.source;
  // Skips the one-byte NAL header, so the caller must pass at least one byte. The message offsets
  // found below count from the start of this unescaped copy, not from nal.
  const std::vector<uint8_t> rbsp = platform::DezH264Unescape(nal + 1, length - 1);
  std::vector<platform::DezH264SeiMessage> messages;
  if (!platform::DezH264SeiScan(rbsp.data(), rbsp.size(), &messages)) {
    DezLog(category, platform::DEZ_LOG_INFO,
           "Error scanning SEI %u for packet on source %u: %s (Err #%d)", index, source,
           platform::DezH264CodecErrorToString(platform::DEZ_H264_ERR_SYNTAX),
           platform::DEZ_H264_ERR_SYNTAX);
    return false;
  }
  for (unsigned m = 0; m < messages.size(); ++m) {
    const platform::DezH264SeiMessage& msg = messages[m];
    const uint8_t* payload = rbsp.data() + msg.offset;
    if (msg.type == platform::kDezH264SeiScalabilityInfo) {
      platform::DezH264ScalabilityInfo info;
      if (!platform::DezH264ParseScalabilityInfo(payload, msg.size, &info)) {
        DezLog(category, platform::DEZ_LOG_INFO,
               "Error parsing SSEI %u in SEI %u for packet on source %u: %s (Err #%d)", m, index,
               source, platform::DezH264CodecErrorToString(platform::DEZ_H264_ERR_SYNTAX),
               platform::DEZ_H264_ERR_SYNTAX);
        return true;  // the scan ends, the packet is still tracked
      }
      // A later scalability message replaces an earlier one, while the layers-not-present ids
      // below add up over all messages and SEI units of the packet.
      seis->ssei = info;
      seis->has_ssei = true;
    } else if (msg.type == platform::kDezH264SeiLayersNotPresent) {
      std::vector<uint16_t> ids;
      if (!platform::DezH264ParseLayersNotPresent(payload, msg.size, &ids)) {
        DezLog(category, platform::DEZ_LOG_INFO,
               "Error parsing LayersNotPresent SEI %u in SEI %u for packet on source %u: %s (Err "
               "#%d)",
               m, index, source, platform::DezH264CodecErrorToString(platform::DEZ_H264_ERR_SYNTAX),
               platform::DEZ_H264_ERR_SYNTAX);
        // Stricter than for scalability information: a list that does not parse makes the caller
        // give up tracking the whole packet.
        return false;
      }
      seis->lnp.insert(seis->lnp.end(), ids.begin(), ids.end());
      seis->has_lnp = true;
    }
  }
  return true;
}

// Tracks a STAP-A with a usable PACSI; the PACSI header's dependency id
// (0 for an untracked packet) and whether the packet is a retransmission.
int DezSvcTrackPacket(DezH264SvcDecoderPlugIn* p, const platform::DezRtpPacket* packet,
                      const uint8_t* data, size_t length, bool* retransmission) {
  *retransmission = false;
  const int category = DezSvcNackCategory();
  const unsigned source = p->decoder.source;
  const int seq = packet->sequence;
  // The low five bits of the first byte are the NAL type: 0x78 & 31 is 24, a STAP-A. The length
  // test must come first, as an empty payload has no byte to read.
  if (length == 0 || (data[0] & 31) != platform::DEZ_H264_NAL_STAP_A) {
    DezLog(category, platform::DEZ_LOG_DEBUG,
           "Not tracking SVC packet rtpSeq %d received for source %u: not a STAP-A.", seq, source);
    return 0;
  }
  platform::DezH264StapAIterator it;
  if (!platform::DezH264RtpPacketParseStapA(data, length, &it, nullptr)) {
    DezLog(category, platform::DEZ_LOG_DEBUG,
           "Not tracking SVC packet rtpSeq %d received for source %u: error parsing STAP-A.", seq,
           source);
    return 0;
  }
  bool has_pacsi = false;
  platform::DezH264SvcPacsi pacsi{};
  DezSvcTrackerSeis seis;
  const uint8_t* nal;
  size_t n;
  unsigned index = 0;
  while (platform::DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &n, nullptr)) {
    const int type = nal[0] & 31;
    // A PACSI counts only as the first unit of the STAP-A; one further back is passed over.
    if (index == 0 && type == platform::DEZ_H264_NAL_PACSI) {
      bool present = false;
      if (p->draft02) {
        has_pacsi =
            platform::DezH264SvcPacsiParseDraft02(nal, n, &pacsi, nullptr, nullptr, nullptr);
      } else {
        // In this form a PACSI that parses is not enough: present must be set too, otherwise the
        // picture indexes the tracker works with were not sent. The draft-02 branch needs only a
        // successful parse.
        has_pacsi = platform::DezH264SvcPacsiParse(nal, n, &pacsi, &present, nullptr) && present;
      }
    } else if (type == platform::DEZ_H264_NAL_SEI && n > 1) {
      // Reached only for units longer than their header, which keeps the unescaped part from being
      // empty.
      if (!DezSvcSeiForTracker(p, index, nal, n, &seis)) {
        DezLog(category, platform::DEZ_LOG_DEBUG,
               "Not tracking SVC packet rtpSeq %d received for source %u: error parsing SEI.", seq,
               source);
        return 0;
      }
    }
    ++index;
  }
  // Decided after all units are walked, so an SEI error is reported ahead of a missing PACSI.
  // Every return up to here leaves the tracker untouched.
  if (!has_pacsi) {
    DezLog(category, platform::DEZ_LOG_DEBUG,
           p->draft02 ? "Not tracking SVC packet rtpSeq %d received for source %u: no PACSI."
                      : "Not tracking SVC packet rtpSeq %d received for source %u: no PACSI (or "
                        "PACSI without Y bit).",
           seq, source);
    return 0;
  }
  // Filled by position, so the order must follow the members of DezH264SvcTrackerPacsi.
  const DezH264SvcTrackerPacsi record{pacsi.tl0_pic_idx,          pacsi.first_of_layer,
                                      pacsi.end_of_layer,         pacsi.header.temporal_id,
                                      pacsi.header.dependency_id, pacsi.header.quality_id,
                                      pacsi.header.idr,           pacsi.idr_pic_id};
  if (platform::DezLogIsEnabled(category, platform::DEZ_LOG_DEBUG)) {
    const char* s = record.start ? ", S" : "";
    const char* e = record.end ? ", E" : "";
    const char* i = record.intra ? ", I" : "";
    const char* ssei = seis.has_ssei ? ", SSEI" : "";
    const char* lnp = seis.has_lnp ? ", LNPSEI" : "";
    if (p->draft02) {
      DezLog(category, platform::DEZ_LOG_DEBUG,
             "Tracking SVC packet rtpSeq %d received for source %u: t %d, d %d, q %d, tl0 "
             "%d%s%s%s%s%s",
             seq, source, record.temporal_id, record.dependency_id, record.quality_id,
             record.tl0_pic_idx, s, e, i, ssei, lnp);
    } else {
      DezLog(category, platform::DEZ_LOG_DEBUG,
             "Tracking SVC packet rtpSeq %d received for source %u: t %d, d %d, q %d, idr %d, tl0 "
             "%d%s%s%s%s%s",
             seq, source, record.temporal_id, record.dependency_id, record.quality_id,
             record.idr_pic_id, record.tl0_pic_idx, s, e, i, ssei, lnp);
    }
  }
  bool consistent;
  {
    // Covers the tracker call alone. The pointers passed in lead to locals of this function, so
    // they hold only for the length of the call.
    std::lock_guard<std::mutex> hold(p->tracker_lock);
    consistent = DezH264SvcPacketTrackerAddPacket(
        &p->tracker, packet->sequence, &record, seis.has_ssei ? &seis.ssei : nullptr,
        seis.has_lnp ? seis.lnp.data() : nullptr, seis.lnp.size(), retransmission);
  }
  // An inconsistency does not stop the packet: an intra picture is requested, and the packet still
  // goes to the decoder unless it was marked as a retransmission.
  if (!consistent) {
    DezLog(category, platform::DEZ_LOG_INFO,
           "Tracker reported inconsistency while tracking SVC packet rtpSeq %d received for source "
           "%u.  Requesting Intra.",
           seq, source);
    DezDecoderPlugInSendFir(&p->decoder.common);
  }
  return record.dependency_id;
}

// The result tells whether the packet was dealt with, so an ignored retransmission also gives
// true.
bool DezSvcPlugInDecode(DezH264SvcDecoderPlugIn* p, const platform::DezRtpPacket* packet,
                        const DezMediaPayload* payload) {
  const DezMediaPayloadItem* item =
      payload != nullptr ? DezUint32MapFind(payload, kDezTagPacket) : nullptr;
  if (packet == nullptr || item == nullptr) {
    DezLog(DezSvcPlugInCategory(), platform::DEZ_LOG_ERROR, "Media payload missing packet payload");
    return false;
  }
  bool retransmission = false;
  // An item without data is not tracked; it counts as layer 0 and still goes on to the decoder.
  const int d = item->view.data != nullptr ? DezSvcTrackPacket(p, packet, item->view.data,
                                                               item->view.length, &retransmission)
                                           : 0;
  // There are three counters, so dependency id 1 uses counter 1 and 4 is cut to 2. Counting comes
  // before the retransmission test: a 200-byte packet received twice adds 400.
  DezDecoderPlugInAddCounter(&p->decoder.common, std::clamp(d, 0, 2),
                             static_cast<uint32_t>(item->view.length));
  if (retransmission) {
    DezLog(DezSvcPlugInCategory(), platform::DEZ_LOG_DEBUG,
           "RTP packet seq=%u (timestamp %lu) is a retransmission for source %u: ignoring.",
           packet->sequence, static_cast<unsigned long>(packet->timestamp), p->decoder.source);
    return true;
  }
  return DezSvcDecoderProcessPacket(&p->decoder, packet, payload);
}

// Returns null with everything undone if there is no codec, no memory, or a part that fails to
// construct.
void* DezSvcPlugInConstruct(const void* source, const void* codec, void* owner, void* context,
                            const platform::DezAllocator* allocator, bool draft02) {
  if (codec == nullptr) return nullptr;
  void* memory = platform::DezAllocate(allocator, sizeof(DezH264SvcDecoderPlugIn));
  if (memory == nullptr) return nullptr;
  DezH264SvcDecoderPlugIn* p = static_cast<DezH264SvcDecoderPlugIn*>(memory);
  // The block is raw memory, so the mutex has to be constructed in place, and destroyed by hand on
  // each failure path and in DezSvcPlugInDestroy.
  new (&p->tracker_lock) std::mutex();
  p->draft02 = draft02;
  const platform::DezDecoderPlugInFactory* factory =
      draft02 ? DezH264SvcDraft02DecoderPlugInGetFactory() : DezH264SvcDecoderPlugInGetFactory();
  if (DezSvcDecoderConstruct(&p->decoder, source, static_cast<const DezMediaCodec*>(codec),
                             static_cast<DezPlugInOwner*>(owner), factory, context,
                             allocator) == nullptr) {
    p->tracker_lock.~mutex();
    platform::DezRelease(allocator, memory, sizeof(DezH264SvcDecoderPlugIn));
    return nullptr;
  }
  // Comes after the decoder because the callbacks passed here use p->decoder. On failure the parts
  // are taken down in reverse order.
  if (DezH264SvcPacketTrackerConstruct(
          &p->tracker, draft02 ? DEZ_H264_TRACKER_DRAFT02 : DEZ_H264_TRACKER_CURRENT,
          kDezH264SvcTrackerEntries, DezSvcTrackerNeeded, DezSvcTrackerNotNeeded, p,
          allocator) == nullptr) {
    DezSvcDecoderDestruct(&p->decoder);
    p->tracker_lock.~mutex();
    platform::DezRelease(allocator, memory, sizeof(DezH264SvcDecoderPlugIn));
    return nullptr;
  }
  if (draft02) {
    // Needs the constructed decoder: decoder_layers bounds the loop, and each layer is switched on
    // its own.
    p->decoder.read_pacsi = DezSvcReadDraft02Pacsi;
    p->decoder.pacsi_form = platform::DEZ_H264_PACSI_DRAFT02;
    for (int layer = 0; layer < p->decoder.decoder_layers; ++layer) {
      platform::DezH264DecoderSetAlternativeRoutines(&p->decoder.h264, layer, true);
    }
  }
  return p;
}

// The construct entry has no parameter for the form, so each form gets a function that fixes it.
void* DezSvcCurrentConstruct(const void* source, const void* codec, void* owner, void* context,
                             const platform::DezAllocator* allocator) {
  return DezSvcPlugInConstruct(source, codec, owner, context, allocator, false);
}
void* DezSvcDraft02Construct(const void* source, const void* codec, void* owner, void* context,
                             const platform::DezAllocator* allocator) {
  return DezSvcPlugInConstruct(source, codec, owner, context, allocator, true);
}

void DezSvcPlugInDestroy(DezDecoderPlugIn* plugin) {
  // Relies on the common part lying at the very start of the plug-in, so that both pointers have
  // the same address.
  DezH264SvcDecoderPlugIn* p = reinterpret_cast<DezH264SvcDecoderPlugIn*>(plugin);
  // Read out now, since the decoder holding it is gone by the time the block is released.
  const platform::DezAllocator* allocator = p->decoder.allocator;
  {
    // The tracker goes before the decoder its callbacks use. The inner scope ends the lock before
    // the mutex is destroyed, as destroying a held mutex is undefined.
    std::lock_guard<std::mutex> hold(p->tracker_lock);
    DezH264SvcPacketTrackerDestruct(&p->tracker);
  }
  DezSvcDecoderDestruct(&p->decoder);
  p->tracker_lock.~mutex();
  platform::DezRelease(allocator, p, sizeof(DezH264SvcDecoderPlugIn));
}

// The receiver hands over its records with the call: they go with it.
void DezSvcPlugInDecodeEntry(DezDecoderPlugIn* plugin, platform::DezRtpPacket* packet,
                             DezMediaPayload* payload) {
  // The result is dropped, and the records are destroyed whether decoding worked or not. They must
  // outlive this call, which reads them.
  DezSvcPlugInDecode(reinterpret_cast<DezH264SvcDecoderPlugIn*>(plugin), packet, payload);
  if (packet != nullptr) platform::DezRtpPacketDestruct(packet);
  if (payload != nullptr) DezMediaPayloadDestruct(payload);
}

uint32_t DezSvcPlugInKind(DezDecoderPlugIn*) { return 2; }
void DezSvcPlugInNothing(DezDecoderPlugIn*) {}
uint32_t DezSvcPlugInNackWindow(DezDecoderPlugIn* plugin) {
  const DezH264SvcDecoderPlugIn* p = reinterpret_cast<DezH264SvcDecoderPlugIn*>(plugin);
  // Plain AVC in the current form gives 0, and the other combinations give the tracker's 1024
  // entries, so draft-02 does so even when avc is set.
  return p->decoder.avc && !p->draft02 ? 0 : kDezH264SvcTrackerEntries;
}

// The table holds one function pointer type. Naming F at the call makes the compiler check the
// function against the signature its slot stands for; a caller must cast back to that type before
// calling.
template <typename F>
platform::DezPlugInEntry DezSvcPlugInEntry(F f) {
  return reinterpret_cast<platform::DezPlugInEntry>(f);
}

platform::DezDecoderPlugInFactory DezSvcMakeFactory(bool draft02) {
  // Value-initialised, so slots not filled below stay null. Entry codes count from 1, hence the -
  // 1 in each index.
  platform::DezDecoderPlugInFactory f{};
  f.construct = draft02 ? DezSvcDraft02Construct : DezSvcCurrentConstruct;
  f.entries[DEZ_DECODER_DESTROY - 1] = DezSvcPlugInEntry<DezDecoderDestroyFn>(DezSvcPlugInDestroy);
  f.entries[DEZ_DECODER_DECODE - 1] =
      DezSvcPlugInEntry<DezDecoderDecodeFn>(DezSvcPlugInDecodeEntry);
  f.entries[DEZ_DECODER_KIND - 1] = DezSvcPlugInEntry<DezDecoderFigureFn>(DezSvcPlugInKind);
  f.entries[5 - 1] = DezSvcPlugInEntry<DezDecoderDestroyFn>(DezSvcPlugInNothing);
  f.entries[DEZ_DECODER_NACK_WINDOW - 1] =
      DezSvcPlugInEntry<DezDecoderFigureFn>(DezSvcPlugInNackWindow);
  return f;
}

}  // namespace

bool DezH264SvcDecoderPlugInDecode(DezH264SvcDecoderPlugIn* plugin,
                                   const platform::DezRtpPacket* packet,
                                   const DezMediaPayload* payload) {
  return DezSvcPlugInDecode(plugin, packet, payload);
}

// Same body as the function above: the form comes from the plug-in's draft02 flag, not from which
// of the two is called.
bool DezH264SvcDraft02DecoderPlugInDecode(DezH264SvcDecoderPlugIn* plugin,
                                          const platform::DezRtpPacket* packet,
                                          const DezMediaPayload* payload) {
  return DezSvcPlugInDecode(plugin, packet, payload);
}

// The table is built on the first call, once even if several threads arrive together, and the
// returned pointer stays valid until static objects are destroyed at exit.
const platform::DezDecoderPlugInFactory* DezH264SvcDecoderPlugInGetFactory() {
  static const platform::DezDecoderPlugInFactory factory = DezSvcMakeFactory(false);
  return &factory;
}

const platform::DezDecoderPlugInFactory* DezH264SvcDraft02DecoderPlugInGetFactory() {
  static const platform::DezDecoderPlugInFactory factory = DezSvcMakeFactory(true);
  return &factory;
}

}  // namespace dez
