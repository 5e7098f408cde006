/*
 * Shares one reference-counted instance that records the SSRCs in use in a set. The file's mutex
 * guards the pointer and the count, while the instance's own lock guards the set. Each
 * GetSSRCDatabase needs one ReturnSSRCDatabase, after which the caller must drop its pointer, as
 * the last return deletes the object.
 */
#include "morva/rtp_rtcp/ssrcdatabase.h"

#include <mutex>

#include "morva/system/ticktime.h"
#include "morva/system/trace.h"
#include "platform/crtrandom.h"

namespace morva {

namespace {
// Guards the instance and its reference count, so that the getter that
// creates the instance and the last returner never race.
std::mutex g_ssrc_database_mutex;
SSRCDatabase* g_ssrc_database = nullptr;
int g_ssrc_database_refs = 0;
}  // namespace

SSRCDatabase* SSRCDatabase::GetSSRCDatabase() {
  std::lock_guard<std::mutex> lock(g_ssrc_database_mutex);
  if (g_ssrc_database_refs++ == 0) g_ssrc_database = new SSRCDatabase();
  return g_ssrc_database;
}

void SSRCDatabase::ReturnSSRCDatabase() {
  std::lock_guard<std::mutex> lock(g_ssrc_database_mutex);
  // A surplus return is ignored, so the count cannot go below 0.
  if (g_ssrc_database_refs == 0) return;
  if (--g_ssrc_database_refs == 0) {
    delete g_ssrc_database;
    g_ssrc_database = nullptr;
  }
}

SSRCDatabase::SSRCDatabase()
    : critsect_(CriticalSectionWrapper::CreateCriticalSection()) {
  platform::CrtSeedRandom(static_cast<uint32_t>(TickTime::TickCount32()));
  Trace::Add(kTraceMemory, kTraceRtpRtcp, -1, "%s created",
             "morva::SSRCDatabase::SSRCDatabase");
}

SSRCDatabase::~SSRCDatabase() {
  Trace::Add(kTraceMemory, kTraceRtpRtcp, -1, "%s deleted",
             "morva::SSRCDatabase::~SSRCDatabase");
}

uint32_t SSRCDatabase::CreateSSRC() {
  CriticalSectionScoped lock(critsect_.get());
  for (;;) {
    const uint32_t a = static_cast<uint32_t>(platform::CrtRandom());
    const uint32_t b = static_cast<uint32_t>(platform::CrtRandom());
    // The sum wraps modulo 2^32, so it can come out as a reserved value and be drawn again.
    const uint32_t ssrc = (a << 16) + b;
    if (ssrc == 0 || ssrc == 0xFFFFFFFFu || ssrcs_.count(ssrc) != 0) continue;
    ssrcs_.insert(ssrc);
    return ssrc;
  }
}

int32_t SSRCDatabase::RegisterSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(critsect_.get());
  // Registering a number twice keeps one entry, so a single ReturnSSRC frees it.
  ssrcs_.insert(ssrc);
  return 0;
}

int32_t SSRCDatabase::ReturnSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(critsect_.get());
  ssrcs_.erase(ssrc);
  return 0;
}

}  // namespace morva
