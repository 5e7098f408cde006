// The common part of the codec plug-ins a client media session hosts, their
// reference counting and the services through which a plug-in reaches its
// owner (the sender of an encoder, the receiver of a decoder).
//
// Every plug-in object begins with its common part; the operations table of
// an encoder has 26 entries, the factory table of a decoder 7
// (platform/dez/dezcodec.h). Entry 17 (stop) of an encoder may be empty; entry
// 6 (NACK window) of a decoder may be empty and then means 0.
//
// References: whoever holds a plug-in beyond a call holds a reference;
// taking and dropping one happen under the plug-in's reference lock, and
// the caller that drops the last one calls entry 1 (destroy) after leaving
// the lock.
//
// Owners: the sender and receiver records begin with a DezPlugInOwner whose
// table carries what the services ask of them.
#ifndef DEZ_SESSION_DEZPLUGIN_H_
#define DEZ_SESSION_DEZPLUGIN_H_

#include <cstdint>
#include <mutex>

#include "dez/session/dezmediacodec.h"
#include "dez/session/dezmediapayload.h"
#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezcodec.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"

namespace dez {

// Entries of the encoder table, by number.
enum DezEncoderEntry {
  DEZ_ENCODER_DESTROY = 1,
  DEZ_ENCODER_SEND_FRAME = 2,
  DEZ_ENCODER_SET_DIMENSIONS = 5,
  DEZ_ENCODER_SET_FRAME_RATE = 6,
  DEZ_ENCODER_SET_BIT_RATE = 7,
  DEZ_ENCODER_MIN_BIT_RATE = 9,
  DEZ_ENCODER_MAX_BIT_RATE = 10,
  DEZ_ENCODER_BIT_RATE_LIMITS = 11,
  DEZ_ENCODER_CACHE_SIZE = 12,
  DEZ_ENCODER_RETRANSMIT = 13,
  DEZ_ENCODER_INTRA_REQUEST = 14,
  DEZ_ENCODER_RECEIVER_REPORT = 15,
  DEZ_ENCODER_ENABLE_CHANGED = 16,
  DEZ_ENCODER_STOP = 17,
  DEZ_ENCODER_PAUSE = 21,
  DEZ_ENCODER_RESUME = 22,
  DEZ_ENCODER_WANTS_RTX = 23,
  DEZ_ENCODER_TIER = 25,
};
enum DezDecoderEntry {
  DEZ_DECODER_DESTROY = 1,
  DEZ_DECODER_DECODE = 2,
  DEZ_DECODER_KIND = 4,
  DEZ_DECODER_NACK_WINDOW = 6,
};

// What an encoder passes with each encoded payload.
struct DezEncodedFrameInfo {
  uint32_t timestamp_increment;  // added to the RTP timestamp of the stream
  uint8_t marker;
  uint8_t fec_values[2];  // unused: no FEC on the kit path
  int64_t send_time;      // ns
  uint8_t cacheable;
  uint8_t intra;
  uint8_t intra_start;  // the first packet of an intra frame
  uint32_t packet_class;
  uint8_t shaper_value;
};

struct DezPlugInOwnerOps {
  // Senders.
  uint32_t (*send_encoded_frame)(void* owner, const platform::DezDataBuffer* payload,
                                 const void* frame_info, bool restart);
  uint32_t (*input_frame_rate)(void* owner);  // frames per second
  // Receivers.
  void (*process_media)(void* owner, const void* frame);
  void (*count_frame)(void* owner, bool interpolated);
  void (*add_counter)(void* owner, int index, uint32_t amount);
  bool (*send_fir)(void* owner);
  bool (*clear_fir)(void* owner);
  bool (*send_nack)(void* owner, uint16_t seq);
  bool (*clear_nack)(void* owner, uint16_t seq);
  int64_t (*presentation_time)(void* owner, uint32_t rtp_timestamp);
  int64_t (*elapsed_time)(void* owner, uint32_t rtp_timestamp, uint32_t clock_rate);
  uint32_t (*source_id)(void* owner);
};
struct DezPlugInOwner {
  const DezPlugInOwnerOps* ops;
};

struct DezEncoderPlugIn {
  DezMediaCodec codec;
  std::mutex reference_lock;
  int32_t references;
  const platform::DezEncoderPlugInOps* ops;
  DezPlugInOwner* owner;
  void* words[2];
};
struct DezDecoderPlugIn {
  DezMediaCodec codec;
  std::mutex reference_lock;
  int32_t references;
  const platform::DezDecoderPlugInFactory* ops;
  DezPlugInOwner* owner;
  void* word;
};

struct DezVideoFrame;

// Signatures of the entries the host calls (each takes the plug-in first).
typedef void (*DezEncoderDestroyFn)(DezEncoderPlugIn* plugin);
typedef bool (*DezEncoderSendFrameFn)(DezEncoderPlugIn* plugin, const DezVideoFrame* frame);
typedef void (*DezEncoderSetDimensionsFn)(DezEncoderPlugIn* plugin, int width, int height);
typedef void (*DezEncoderSetRateFn)(DezEncoderPlugIn* plugin, uint32_t value);  // 6 and 7
typedef uint32_t (*DezEncoderFigureFn)(DezEncoderPlugIn* plugin);  // 9, 10, 12, 25
typedef void (*DezEncoderLimitsFn)(DezEncoderPlugIn* plugin, uint32_t* lower, uint32_t* upper);
typedef bool (*DezEncoderRetransmitFn)(DezEncoderPlugIn* plugin, uint16_t seq);
typedef void (*DezEncoderNoticeFn)(DezEncoderPlugIn* plugin);  // 14, 16, 17, 21, 22
typedef void (*DezEncoderReceiverReportFn)(DezEncoderPlugIn* plugin, uint32_t reporter,
                                           const void* report_block);
typedef bool (*DezEncoderWantsRtxFn)(const DezMediaCodec* codec);
typedef void (*DezDecoderDestroyFn)(DezDecoderPlugIn* plugin);
// The packet record and the payload are the decoder's from the call on: it
// destructs both.
typedef void (*DezDecoderDecodeFn)(DezDecoderPlugIn* plugin, platform::DezRtpPacket* packet,
                                   DezMediaPayload* payload);
typedef uint32_t (*DezDecoderFigureFn)(DezDecoderPlugIn* plugin);  // 4, 6

// The common part with a copy of |codec| and one reference; null without
// memory or for a missing table.
DezEncoderPlugIn* DezEncoderPlugInConstruct(DezEncoderPlugIn* plugin, const DezMediaCodec* codec,
                                            const platform::DezEncoderPlugInOps* ops,
                                            DezPlugInOwner* owner);
void DezEncoderPlugInDestruct(DezEncoderPlugIn* plugin);
DezDecoderPlugIn* DezDecoderPlugInConstruct(DezDecoderPlugIn* plugin, const DezMediaCodec* codec,
                                            const platform::DezDecoderPlugInFactory* ops,
                                            DezPlugInOwner* owner);
void DezDecoderPlugInDestruct(DezDecoderPlugIn* plugin);

void DezEncoderPlugInAddReference(DezEncoderPlugIn* plugin);
// Entry 1 runs, outside the lock, when the last reference goes.
void DezEncoderPlugInReleaseReference(DezEncoderPlugIn* plugin);
// The owner's last reference: entry 17 first when the table has it.
void DezEncoderPlugInStopAndRelease(DezEncoderPlugIn* plugin);
void DezDecoderPlugInAddReference(DezDecoderPlugIn* plugin);
void DezDecoderPlugInReleaseReference(DezDecoderPlugIn* plugin);

// Entry 23 of |ops| for |codec| (false without the entry).
bool DezEncoderPlugInWantsRetransmission(const platform::DezEncoderPlugInOps* ops,
                                         const DezMediaCodec* codec);
// The encoder table registered under an encoding name, or null.
typedef const platform::DezEncoderPlugInOps* (*DezEncoderPlugInLookup)(void* user,
                                                                        const char* name);
// Rebuilds the "rtx" entries of local codecs: removes every one, then, for
// each remaining codec in order whose encoder (|find| by its encoding name)
// answers entry 23 with true, appends an "rtx" codec with the lowest free
// dynamic payload type (-1 when all 32 are taken), the codec's clock rate
// and its payload type as the associated one. False without memory.
bool DezEncoderPlugInAddRetransmissionCodecs(DezMediaCodecVector* codecs,
                                             DezEncoderPlugInLookup find, void* user);
// Entry 6, or 0 when the table has none.
uint32_t DezDecoderPlugInGetNackWindow(DezDecoderPlugIn* plugin);

// Services.
uint32_t DezEncoderPlugInSendEncodedFrame(DezEncoderPlugIn* plugin,
                                          const platform::DezDataBuffer* payload,
                                          const void* frame_info, bool restart);
// The rate of the owner sender's input frames, in frames per second.
uint32_t DezEncoderPlugInGetInputFrameRate(DezEncoderPlugIn* plugin);
void DezDecoderPlugInDeliverFrame(DezDecoderPlugIn* plugin, const void* frame);
void DezDecoderPlugInCountFrame(DezDecoderPlugIn* plugin, bool interpolated);
// |index| 0 to 2.
void DezDecoderPlugInAddCounter(DezDecoderPlugIn* plugin, int index, uint32_t amount);
// None in this system: decoders use their own threads.
void* DezDecoderPlugInGetThreadPool(DezDecoderPlugIn* plugin);
bool DezDecoderPlugInSendFir(DezDecoderPlugIn* plugin);
bool DezDecoderPlugInClearFir(DezDecoderPlugIn* plugin);
bool DezDecoderPlugInSendNack(DezDecoderPlugIn* plugin, uint16_t seq);
bool DezDecoderPlugInClearNack(DezDecoderPlugIn* plugin, uint16_t seq);
int64_t DezDecoderPlugInGetPresentationTime(DezDecoderPlugIn* plugin, uint32_t rtp_timestamp);
// With the plug-in's clock rate (90000, with a warning, when it is 0).
int64_t DezDecoderPlugInGetElapsedTime(DezDecoderPlugIn* plugin, uint32_t rtp_timestamp);

}  // namespace dez

#endif  // DEZ_SESSION_DEZPLUGIN_H_
