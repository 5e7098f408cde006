/*
 * Shares one object that holds the traffic-control functions among its users in the process.
 * GetInstance creates it on first use, has LookUp resolve the functions and publishes it only when
 * none is missing; later calls just add a reference. The other methods pass their arguments
 * straight to the resolved functions, without checking the pointers, because an incomplete object
 * is never given out. Each successful GetInstance needs one ReleaseInstance, and the last one
 * deletes the object.
 */
#include "morva/udp_transport/trafficcontrolwindows.h"

#include <cerrno>
#include <mutex>
#include <new>

#include "morva/system/trace.h"

namespace morva {

namespace {

// The sockets take and release the loader from several transports' threads.
std::mutex gTcLock;
// Either null or an object whose lookup succeeded. Read and written under gTcLock.
TrafficControlWindows* gTc = nullptr;
// The references given out by GetInstance and not yet released, guarded by gTcLock as well.
uint32_t gTcRefs = 0;

}  // namespace

TrafficControlWindows::TrafficControlWindows(int32_t id) : id_(id) {}

// The lock is held through the whole creation, so two threads making the first call cannot both
// create an object.
TrafficControlWindows* TrafficControlWindows::GetInstance(int32_t id) {
  std::lock_guard<std::mutex> lock(gTcLock);
  if (gTc != nullptr) {
    Trace::Add(kTraceDebug, kTraceTransport, id,
               "TrafficControlWindows - Returning already created object");
    // The object keeps the id it has: if ids 1 and 2 ask in turn, 2 shows up only in the trace
    // line above.
    ++gTcRefs;
    return gTc;
  }
  Trace::Add(kTraceMemory, kTraceTransport, id,
             "TrafficControlWindows - Creating new object");
  // Without nothrow a failed allocation would throw, and the null check below would never see it.
  TrafficControlWindows* tc = new (std::nothrow) TrafficControlWindows(id);
  if (tc == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id,
               "TrafficControlWindows - Error allocating memory");
    return nullptr;
  }
  // This and the failed lookup below return before gTc and the count are touched, so the next call
  // starts from the beginning.
  if (!TrafficControl::LoadLibrary()) {
    Trace::Add(kTraceWarning, kTraceTransport, id,
               "TrafficControlWindows - No QOS support, LoadLibrary returned "
               "NULL, last error: %d\n",
               ENOENT);
    delete tc;
    return nullptr;
  }
  if (!tc->LookUp()) {
    Trace::Add(kTraceError, kTraceTransport, id,
               "TrafficControlWindows - Could not find function pointer for "
               "traffic control functions");
    // LookUp stores every result even when one is missing, so this line shows which function was
    // not found.
    Trace::Add(kTraceError, kTraceTransport, id,
               "Tcregister    : %p, tcDeregister: %p, tcEnumerate: %p, "
               "tcOpenInterface: %p, tcCloseInterface: %p, tcAddFlow: %p, "
               "tcAddFilter: %p, tcDeleteFlow: %p, tcDeleteFilter: %p",
               reinterpret_cast<void*>(tc->tcRegister_),
               reinterpret_cast<void*>(tc->tcDeregister_),
               reinterpret_cast<void*>(tc->tcEnumerate_),
               reinterpret_cast<void*>(tc->tcOpenInterface_),
               reinterpret_cast<void*>(tc->tcCloseInterface_),
               reinterpret_cast<void*>(tc->tcAddFlow_),
               reinterpret_cast<void*>(tc->tcAddFilter_),
               reinterpret_cast<void*>(tc->tcDeleteFlow_),
               reinterpret_cast<void*>(tc->tcDeleteFilter_));
    delete tc;
    return nullptr;
  }
  // Published last: other threads cannot get the object before its function pointers are set.
  gTc = tc;
  ++gTcRefs;
  return gTc;
}

// The argument is only tested for null; what is released is the shared object. After two
// GetInstance calls the count goes 2, 1, 0 and the object is deleted; a third release finds gTc
// null and returns.
void TrafficControlWindows::ReleaseInstance(TrafficControlWindows* tcObject) {
  std::lock_guard<std::mutex> lock(gTcLock);
  if (tcObject == nullptr || gTc == nullptr) {
    // Uses -1 as the id because there may be no object to take one from.
    Trace::Add(kTraceDebug, kTraceTransport, -1,
               "TrafficControlWindows - Not releasing, gtc is NULL");
    return;
  }
  if (gTcRefs == 0) {
    Trace::Add(kTraceError, kTraceTransport, gTc->id_,
               "TrafficControlWindows - Cannot release, refCounter is 0");
    return;
  }
  Trace::Add(kTraceDebug, kTraceTransport, gTc->id_,
             "TrafficControlWindows - Releasing object");
  if (--gTcRefs == 0) {
    // Traced before the delete, since the line reads the object's id.
    Trace::Add(kTraceMemory, kTraceTransport, gTc->id_,
               "TrafficControlWindows - Deleting object");
    delete gTc;
    gTc = nullptr;
  }
}

// Looks up all nine names before judging, and succeeds only if every one was found. Each name must
// match the table of TrafficControl::GetProcAddress letter for letter, and each cast must name the
// type of that very function, since the pointers arrive untyped and the compiler cannot check
// them.
bool TrafficControlWindows::LookUp() {
  tcRegister_ = reinterpret_cast<TcRegisterClientFn>(
      TrafficControl::GetProcAddress("TcRegisterClient"));
  tcDeregister_ = reinterpret_cast<TcDeregisterClientFn>(
      TrafficControl::GetProcAddress("TcDeregisterClient"));
  tcEnumerate_ = reinterpret_cast<TcEnumerateInterfacesFn>(
      TrafficControl::GetProcAddress("TcEnumerateInterfaces"));
  tcOpenInterface_ = reinterpret_cast<TcOpenInterfaceWFn>(
      TrafficControl::GetProcAddress("TcOpenInterfaceW"));
  tcCloseInterface_ = reinterpret_cast<TcCloseInterfaceFn>(
      TrafficControl::GetProcAddress("TcCloseInterface"));
  tcAddFlow_ = reinterpret_cast<TcAddFlowFn>(
      TrafficControl::GetProcAddress("TcAddFlow"));
  tcAddFilter_ = reinterpret_cast<TcAddFilterFn>(
      TrafficControl::GetProcAddress("TcAddFilter"));
  tcDeleteFlow_ = reinterpret_cast<TcDeleteFlowFn>(
      TrafficControl::GetProcAddress("TcDeleteFlow"));
  tcDeleteFilter_ = reinterpret_cast<TcDeleteFilterFn>(
      TrafficControl::GetProcAddress("TcDeleteFilter"));
  return tcRegister_ != nullptr && tcDeregister_ != nullptr &&
         tcEnumerate_ != nullptr && tcOpenInterface_ != nullptr &&
         tcCloseInterface_ != nullptr && tcAddFlow_ != nullptr &&
         tcAddFilter_ != nullptr && tcDeleteFlow_ != nullptr &&
         tcDeleteFilter_ != nullptr;
}

// Changes the id for all users of the shared object; here it only labels the trace lines of
// ReleaseInstance.
int32_t TrafficControlWindows::ChangeUniqueId(int32_t id) {
  id_ = id;
  return 0;
}

// Returns the library's own code, as the methods below do: 0 means success. The handle it stores
// has to go back through TcDeregisterClient.
uint32_t TrafficControlWindows::TcRegisterClient(
    uint32_t version, void* clRegCtx, const TciClientFuncList* handlers,
    void** clientHandle) {
  return tcRegister_(version, clRegCtx, handlers, clientHandle);
}

uint32_t TrafficControlWindows::TcDeregisterClient(void* clientHandle) {
  return tcDeregister_(clientHandle);
}

// A first call with a null buffer stores the size needed in |bufferSize|; the caller allocates
// that much and calls again.
uint32_t TrafficControlWindows::TcEnumerateInterfaces(void* clientHandle,
                                                      uint32_t* bufferSize,
                                                      TcIfcDescriptor* buffer) {
  return tcEnumerate_(clientHandle, bufferSize, buffer);
}

uint32_t TrafficControlWindows::TcOpenInterfaceW(const char* name,
                                                 void* clientHandle,
                                                 void* clIfcCtx,
                                                 void** ifcHandle) {
  return tcOpenInterface_(name, clientHandle, clIfcCtx, ifcHandle);
}

uint32_t TrafficControlWindows::TcCloseInterface(void* ifcHandle) {
  return tcCloseInterface_(ifcHandle);
}

// |clFlowCtx| is the socket's descriptor cast to a pointer. Success does not mark any packets yet;
// that takes a filter on the flow.
uint32_t TrafficControlWindows::TcAddFlow(void* ifcHandle, void* clFlowCtx,
                                          uint32_t flags, const TcGenFlow* flow,
                                          void** flowHandle) {
  return tcAddFlow_(ifcHandle, clFlowCtx, flags, flow, flowHandle);
}

uint32_t TrafficControlWindows::TcAddFilter(void* flowHandle,
                                            const TcGenFilter* filter,
                                            void** filterHandle) {
  return tcAddFilter_(flowHandle, filter, filterHandle);
}

// Call this after TcDeleteFilter: the filter clears the socket's marks through the flow and would
// otherwise use freed memory.
uint32_t TrafficControlWindows::TcDeleteFlow(void* flowHandle) {
  return tcDeleteFlow_(flowHandle);
}

uint32_t TrafficControlWindows::TcDeleteFilter(void* filterHandle) {
  return tcDeleteFilter_(filterHandle);
}

}  // namespace morva
