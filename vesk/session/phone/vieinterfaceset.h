// The owner of one video engine and of the seven interfaces the adapter
// uses, and the engine's process-wide trace setters behind an object.
#ifndef VESK_SESSION_PHONE_VIEINTERFACESET_H_
#define VESK_SESSION_PHONE_VIEINTERFACESET_H_

#include "vesk/session/phone/morvatracerouter.h"

namespace morva {
class VideoEngine;
class ViEBase;
class ViECapture;
class ViECodec;
class ViEImageProcess;
class ViENetwork;
class ViERender;
class ViERTP_RTCP;
}  // namespace morva

namespace phone {

class ViEInterfaceSet {
 public:
  // An engine and its interfaces, each with a reference held; any may be a
  // stand-in of the caller's that forwards to the engine's own.
  struct Interfaces {
    morva::VideoEngine* engine = nullptr;
    morva::ViEBase* base = nullptr;
    morva::ViECodec* codec = nullptr;
    morva::ViECapture* capture = nullptr;
    morva::ViENetwork* network = nullptr;
    morva::ViERender* render = nullptr;
    morva::ViERTP_RTCP* rtp = nullptr;
    morva::ViEImageProcess* image = nullptr;
  };
  // A new engine's interfaces.
  static Interfaces NewEngine();

  ViEInterfaceSet();
  // Takes over the references of |interfaces|.
  explicit ViEInterfaceSet(const Interfaces& interfaces);
  // Gives the interfaces back in the reverse order, then deletes the engine.
  ~ViEInterfaceSet();
  ViEInterfaceSet(const ViEInterfaceSet&) = delete;
  ViEInterfaceSet& operator=(const ViEInterfaceSet&) = delete;

  morva::VideoEngine* engine() const { return interfaces_.engine; }
  morva::ViEBase* base() const { return interfaces_.base; }
  morva::ViECodec* codec() const { return interfaces_.codec; }
  morva::ViECapture* capture() const { return interfaces_.capture; }
  morva::ViENetwork* network() const { return interfaces_.network; }
  morva::ViERender* render() const { return interfaces_.render; }
  morva::ViERTP_RTCP* rtp() const { return interfaces_.rtp; }
  morva::ViEImageProcess* image() const { return interfaces_.image; }
  // The engine's last error code; -1 without an engine.
  int error() const;

 private:
  Interfaces interfaces_;
};

// The video engine's process-wide trace setters.
class ViETraceControl : public MorvaTraceSetters {
 public:
  int SetTraceFilter(unsigned int filter) override;
  int SetTraceFile(const char* file_name) override;
  int SetTraceCallback(morva::TraceCallback* callback) override;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIEINTERFACESET_H_
