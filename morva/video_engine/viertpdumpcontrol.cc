/*
 * Both functions work through the caller's dump pointer, where null means that no dump exists, and
 * they take no lock of their own, so the caller must not run them on one pointer at the same time.
 */
#include "morva/video_engine/viertpdumpcontrol.h"

#include "morva/system/rtpdump.h"
#include "morva/system/trace.h"

namespace morva {

int ViEStartRtpDump(RtpDump** dump, const char* fileNameUTF8, int traceId,
                    const char* createFailure) {
  // A running dump is stopped first, then the same object is started on the new file.
  if (*dump) {
    (*dump)->Stop();
  } else {
    *dump = RtpDump::CreateRtpDump();
    if (*dump == nullptr) {
      Trace::Add(kTraceError, kTraceVideo, traceId, "%s", createFailure);
      return -1;
    }
  }
  // A null name ends here too, after the old dump has been stopped.
  if (fileNameUTF8 == nullptr || (*dump)->Start(fileNameUTF8) != 0) {
    RtpDump::DestroyRtpDump(*dump);
    *dump = nullptr;
    Trace::Add(kTraceError, kTraceVideo, traceId,
               "StartRTPDump: Failed to start RTP dump");
    return -1;
  }
  return 0;
}

int ViEStopRtpDump(RtpDump** dump, int traceId) {
  if (*dump == nullptr) {
    Trace::Add(kTraceError, kTraceVideo, traceId,
               "StopRTPDump: RTP dump not started");
    return -1;
  }
  // An inactive dump is only traced; it is still destroyed and the result is 0.
  if ((*dump)->IsActive())
    (*dump)->Stop();
  else
    Trace::Add(kTraceError, kTraceVideo, traceId, "StopRTPDump: Dump not active");
  RtpDump::DestroyRtpDump(*dump);
  *dump = nullptr;
  return 0;
}

}  // namespace morva
