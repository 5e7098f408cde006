// The video-conferencing kit's pluggable transports: plain records whose
// first word points to a table of operations, found by name in the kit's
// transport manager, and the kit's transport address records.
#ifndef PLATFORM_DEZ_DEZTRANSPORT_H_
#define PLATFORM_DEZ_DEZTRANSPORT_H_

#include <cstddef>
#include <cstdint>

namespace platform {

// Address record flags.
constexpr uint32_t kDezAddressHasContext = 0x40;

struct DezTransportAddress {
  const void* transport = nullptr;
  int32_t family = 0;
  int32_t port = 0;
  int32_t scope = 0;
  uint32_t flags = 0;
  void* context = nullptr;
  // Releases |context|; the record's own operation.
  void (*release_context)(void* context) = nullptr;
  uint32_t ipv4 = 0;  // host order, with family AF_INET
};

// "a.b.c.d:port" for an IPv4 address, else "unknown"; |room| of at least
// 22 bytes.
void DezTransportAddressToText(const DezTransportAddress* address, char* out, size_t room);

struct DezTransport;
struct DezConnection;
struct DezSender;

// One piece of a gathered send.
struct DezBufferPiece {
  const void* data;
  size_t length;
};

typedef void (*DezUnusedOp)();

struct DezTransportOps {
  DezConnection* (*create_connection)(DezTransport* transport,
                                      const DezTransportAddress* local);
  bool (*create_connection_pair)(DezTransport* transport, const DezTransportAddress* rtp,
                                 const DezTransportAddress* rtcp, DezConnection** rtp_out,
                                 DezConnection** rtcp_out);
  void (*delete_object)(void* object);
  DezUnusedOp unused3, unused4, unused5;
  bool (*set_address_context)(DezTransportAddress* address, void* value);
  DezUnusedOp unused7, unused8;
  const char* name;
  uint32_t version;
};

struct DezConnectionOps {
  bool (*open)(DezConnection* connection, void* receive_context);
  bool (*close)(DezConnection* connection);
  DezSender* (*create_sender)(DezConnection* connection, int flags, int* status);
  void (*delete_object)(void* object);
  bool (*get_local_address)(DezConnection* connection, DezTransportAddress* out);
  bool (*get_send_buffer_size)(DezConnection* connection, int* size);
  bool (*set_send_buffer_size)(DezConnection* connection, int size);
  bool (*get_receive_buffer_size)(DezConnection* connection, int* size);
  bool (*set_receive_buffer_size)(DezConnection* connection, int size);
  // Where the connection's packets go; empty in transports whose
  // connections know their peer (false then).
  bool (*set_remote_address)(DezConnection* connection, const DezTransportAddress* remote);
  bool (*always_ok)(DezConnection* connection);
  DezUnusedOp unused11, unused12, unused13;
};

struct DezSenderOps {
  DezUnusedOp unused0, unused1;
  bool (*send)(DezSender* sender, const void* data, size_t length);
  bool (*send_gathered)(DezSender* sender, const DezBufferPiece* pieces, size_t count);
  DezUnusedOp unused4;
  bool (*get_local_address)(DezSender* sender, DezTransportAddress* out);
  void (*not_implemented)(DezSender* sender, char* buffer, size_t size);
};

// A transport's first word.
struct DezTransport {
  const DezTransportOps* ops;
};

// What the kit hands a connection's open as its receive context: received
// packets go to |receive| with |context|.
struct DezReceiver {
  void (*receive)(void* context, const void* data, size_t length);
  void* context;
};

// Registers |transport| under |name| (replacing an earlier one); false for
// a missing name or transport.
bool DezTransportManagerRegisterTransport(const char* name, DezTransport* transport);
// The transport registered under |name|, or null.
DezTransport* DezTransportManagerFindTransport(const char* name);
void DezTransportManagerUnregisterTransport(const char* name);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZTRANSPORT_H_
