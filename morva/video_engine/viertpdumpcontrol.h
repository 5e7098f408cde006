// Start and stop of the RTP dump that a receiver or sender keeps.
#ifndef MORVA_VIDEO_ENGINE_VIERTPDUMPCONTROL_H_
#define MORVA_VIDEO_ENGINE_VIERTPDUMPCONTROL_H_

namespace morva {

class RtpDump;

// Restarts |*dump| on |fileNameUTF8|, creating it when there is none; 0 or
// -1 (with |*dump| null). |createFailure| names the failed creation.
int ViEStartRtpDump(RtpDump** dump, const char* fileNameUTF8, int traceId,
                    const char* createFailure);
// Stops and destroys |*dump|; -1 when there is none.
int ViEStopRtpDump(RtpDump** dump, int traceId);

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIERTPDUMPCONTROL_H_
