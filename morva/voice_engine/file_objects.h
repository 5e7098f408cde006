// What the engine's file players and recorders share wherever they are
// started and stopped: the codec of a recording made without one, the file
// format a recording codec gives, and taking a player or recorder down.
#ifndef MORVA_VOICE_ENGINE_FILE_OBJECTS_H_
#define MORVA_VOICE_ENGINE_FILE_OBJECTS_H_

#include "morva/media_file/mediafiledefines.h"
#include "morva/rtp_rtcp/codecinst.h"

namespace morva {

class FilePlayer;
class FileRecorder;

namespace voe {

// 16 kHz 16-bit mono: payload type 100, "L16", 320 samples a packet.
CodecInst DefaultFileRecordingCodec();
// 16 kHz 16-bit mono for the PCM and WAV outputs of the file conversions:
// payload type 94, "L16", 160 samples a packet.
CodecInst FileConversionCodec();
// WAV for "L16", "PCMU" and "PCMA" (any case), else a compressed file.
FileFormat FileRecordingFormat(const CodecInst& codec);

// The codec and format of a recording of the playout: |codec_inst|, or
// the default codec into a raw 16 kHz file when null. False when the codec's
// channel count does not suit: a file takes one or two, a stream one.
bool FileRecordingSetup(const CodecInst* codec_inst, bool to_stream, CodecInst& codec,
                        FileFormat& format);

// Unhooks the callback, stops, destroys and clears; null does nothing.
void StopAndDestroyFilePlayer(FilePlayer*& player);
void StopAndDestroyFileRecorder(FileRecorder*& recorder);

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_FILE_OBJECTS_H_
