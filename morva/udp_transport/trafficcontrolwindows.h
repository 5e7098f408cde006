// The process-wide loader of the traffic-control library: its nine
// functions looked up once by name, shared by the sockets with a reference
// count.
#ifndef MORVA_UDP_TRANSPORT_TRAFFICCONTROLWINDOWS_H_
#define MORVA_UDP_TRANSPORT_TRAFFICCONTROLWINDOWS_H_

#include <cstdint>

#include "morva/udp_transport/trafficcontrol.h"

namespace morva {

class TrafficControlWindows {
 public:
  // The loader with a reference taken, or null when the library or one of
  // its functions is missing (a later call tries again).
  static TrafficControlWindows* GetInstance(int32_t id);
  static void ReleaseInstance(TrafficControlWindows* tcObject);

  int32_t ChangeUniqueId(int32_t id);

  uint32_t TcRegisterClient(uint32_t version, void* clRegCtx,
                            const TciClientFuncList* handlers,
                            void** clientHandle);
  uint32_t TcDeregisterClient(void* clientHandle);
  uint32_t TcEnumerateInterfaces(void* clientHandle, uint32_t* bufferSize,
                                 TcIfcDescriptor* buffer);
  uint32_t TcOpenInterfaceW(const char* name, void* clientHandle,
                            void* clIfcCtx, void** ifcHandle);
  uint32_t TcCloseInterface(void* ifcHandle);
  uint32_t TcAddFlow(void* ifcHandle, void* clFlowCtx, uint32_t flags,
                     const TcGenFlow* flow, void** flowHandle);
  uint32_t TcAddFilter(void* flowHandle, const TcGenFilter* filter,
                       void** filterHandle);
  uint32_t TcDeleteFlow(void* flowHandle);
  uint32_t TcDeleteFilter(void* filterHandle);

 private:
  explicit TrafficControlWindows(int32_t id);
  bool LookUp();

  int32_t id_;
  TcRegisterClientFn tcRegister_ = nullptr;
  TcDeregisterClientFn tcDeregister_ = nullptr;
  TcEnumerateInterfacesFn tcEnumerate_ = nullptr;
  TcOpenInterfaceWFn tcOpenInterface_ = nullptr;
  TcCloseInterfaceFn tcCloseInterface_ = nullptr;
  TcAddFlowFn tcAddFlow_ = nullptr;
  TcAddFilterFn tcAddFilter_ = nullptr;
  TcDeleteFlowFn tcDeleteFlow_ = nullptr;
  TcDeleteFilterFn tcDeleteFilter_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_TRAFFICCONTROLWINDOWS_H_
