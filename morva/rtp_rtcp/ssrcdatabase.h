// The process-wide registry of SSRCs in use, handing out random new ones.
#ifndef MORVA_RTP_RTCP_SSRCDATABASE_H_
#define MORVA_RTP_RTCP_SSRCDATABASE_H_

#include <cstdint>
#include <memory>
#include <set>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class SSRCDatabase {
 public:
  // Takes a reference on the one instance, creating it on first use.
  static SSRCDatabase* GetSSRCDatabase();
  // Drops a reference; the last deletes the instance.
  static void ReturnSSRCDatabase();

  // A random SSRC that is neither 0, 0xFFFFFFFF nor in use; now in use.
  uint32_t CreateSSRC();
  int32_t RegisterSSRC(uint32_t ssrc);
  int32_t ReturnSSRC(uint32_t ssrc);

 private:
  SSRCDatabase();
  ~SSRCDatabase();

  std::unique_ptr<CriticalSectionWrapper> critsect_;
  std::set<uint32_t> ssrcs_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_SSRCDATABASE_H_
