/*
 * Implements the kit's transport, connection and sender tables over loopback UDP sockets. The
 * transport makes connections, each with a bound socket and an eventfd; opening one starts a
 * thread that passes datagrams to the receiver, and closing or deleting it wakes and joins that
 * thread. A send needs a remote address first, then passes the simulated loss, the optional
 * capture and the socket in that order. Connections share their transport's capture file and loss
 * generator under one lock, and senders point back at their connection, so transport, connections
 * and senders are deleted in reverse order of creation.
 */
#include "platform/dez/dezudptransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <new>
#include <thread>

#include "platform/clock.h"

namespace platform {

namespace {

constexpr char kDezUdpName[] = "UDP-loopback";
// Larger than the biggest UDP payload over IPv4 (65507 bytes), so a receive into a buffer of this
// size does not cut a datagram short.
constexpr size_t kDezUdpMaxDatagram = 65536;

// The base comes first so that a DezTransport pointer and a pointer to this record can be cast to
// each other. The lock guards the capture file, the loss percentage and the generator.
struct DezUdpTransport {
  DezTransport base;
  std::mutex capture_lock;
  FILE* capture = nullptr;
  int loss_percent = 0;  // of RTP datagrams, under |capture_lock|
  std::mt19937 loss_random;
};

// The records behind the kit's opaque connection and sender pointers.
constexpr int kDezUdpKindConnection = 1;
constexpr int kDezUdpKindSender = 2;

// The table pointer must stay first, since the kit reads it through its opaque pointer, and the
// kind second, as in the sender record: the shared delete operation reads it before it knows which
// of the two it was given.
struct DezUdpConnection {
  const DezConnectionOps* ops;
  int kind;
  DezUdpTransport* transport;
  int fd;
  int wake;
  int port;
  int receive_buffer_size;
  int send_buffer_size;
  std::atomic<bool> has_remote;
  sockaddr_in remote;
  DezReceiver* receiver;
  std::thread thread;
};

struct DezUdpSender {
  const DezSenderOps* ops;
  int kind;
  DezUdpConnection* connection;
};

DezUdpConnection* DezUdpOf(DezConnection* c) { return reinterpret_cast<DezUdpConnection*>(c); }
DezUdpSender* DezUdpOf(DezSender* s) { return reinterpret_cast<DezUdpSender*>(s); }

// Copies in the machine's own byte order, which pcap allows because its magic number shows readers
// the order used. The network headers below are big-endian and are written byte by byte instead.
void DezUdpPut32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Appends one pcap record: a 16-byte record header, a made-up 20-byte IPv4 header, an 8-byte UDP
// header and the payload. The lock is held throughout, so records from different connections do
// not mix.
void DezUdpCapture(DezUdpConnection* c, const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(c->transport->capture_lock);
  FILE* f = c->transport->capture;
  if (f == nullptr || length > kDezUdpMaxDatagram - 28) return;
  const int64_t now = MonotonicNanos();
  uint8_t record[16];
  // Seconds, then microseconds, of the monotonic clock: times in the capture are good for
  // intervals, not for the date.
  DezUdpPut32(record, static_cast<uint32_t>(now / 1000000000));
  DezUdpPut32(record + 4, static_cast<uint32_t>(now % 1000000000 / 1000));
  DezUdpPut32(record + 8, static_cast<uint32_t>(length + 28));
  DezUdpPut32(record + 12, static_cast<uint32_t>(length + 28));
  uint8_t header[28] = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
  const size_t total = length + 28;
  // A payload of 172 bytes gives an IP length of 200, stored as 0x00 0xC8, and further down a UDP
  // length of 180.
  header[2] = static_cast<uint8_t>(total >> 8);
  header[3] = static_cast<uint8_t>(total);
  // The IPv4 header checksum: add up the ten 16-bit words with the checksum field still zero, fold
  // the carries back into the low 16 bits and store the complement.
  uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(header[i] << 8 | header[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  header[10] = static_cast<uint8_t>(~sum >> 8);
  header[11] = static_cast<uint8_t>(~sum);
  const uint16_t from = static_cast<uint16_t>(c->port);
  const uint16_t to = ntohs(c->remote.sin_port);
  header[20] = static_cast<uint8_t>(from >> 8);
  header[21] = static_cast<uint8_t>(from);
  header[22] = static_cast<uint8_t>(to >> 8);
  header[23] = static_cast<uint8_t>(to);
  header[24] = static_cast<uint8_t>((length + 8) >> 8);
  header[25] = static_cast<uint8_t>(length + 8);
  // A zero UDP checksum: none computed.
  fwrite(record, 1, sizeof record, f);
  fwrite(header, 1, sizeof header, f);
  fwrite(data, 1, length, f);
}

// The body of a connection's thread. It sleeps until the socket or the eventfd is readable, and
// runs until the eventfd is.
void DezUdpReceiveLoop(DezUdpConnection* c) {
  uint8_t* buffer = new (std::nothrow) uint8_t[kDezUdpMaxDatagram];
  if (buffer == nullptr) return;
  pollfd fds[2] = {{c->fd, POLLIN, 0}, {c->wake, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    // The wake-up is looked at before the socket, so a stop does not wait for queued datagrams;
    // they stay unread.
    if (fds[1].revents != 0) break;
    const ssize_t n = recv(c->fd, buffer, kDezUdpMaxDatagram, 0);
    if (n < 0) continue;
    DezReceiver* receiver = c->receiver;
    if (receiver != nullptr && receiver->receive != nullptr) {
      // The receiver runs on this thread and the buffer is used again for the next datagram, so it
      // must copy what it wants to keep. Empty datagrams are delivered too, with length 0.
      receiver->receive(receiver->context, buffer, static_cast<size_t>(n));
    }
  }
  delete[] buffer;
}

// Does nothing when no thread was started, so closing and then deleting a connection is fine. It
// must not be called from the receiver's callback, since a thread cannot join itself.
void DezUdpStopThread(DezUdpConnection* c) {
  if (!c->thread.joinable()) return;
  const uint64_t one = 1;
  if (write(c->wake, &one, sizeof one) < 0) {
    // The eventfd cannot be full: one write is enough.
  }
  c->thread.join();
}

bool DezUdpOpen(DezConnection* connection, void* receive_context) {
  DezUdpConnection* c = DezUdpOf(connection);
  // A joinable thread means the connection is already open.
  if (c->thread.joinable()) return false;
  // Set before the thread starts, so the loop sees it from the first datagram. Only the pointer is
  // kept: the record must live until the connection is closed.
  c->receiver = static_cast<DezReceiver*>(receive_context);
  // std::thread reports a failed start by throwing; here that becomes a plain false.
  try {
    c->thread = std::thread(DezUdpReceiveLoop, c);
  } catch (...) {
    c->receiver = nullptr;
    return false;
  }
  return true;
}

bool DezUdpClose(DezConnection* connection) {
  DezUdpConnection* c = DezUdpOf(connection);
  DezUdpStopThread(c);
  // Cleared only after the join, when the loop can no longer be reading it.
  c->receiver = nullptr;
  return true;
}

void DezUdpDeleteObject(void* object);

void DezUdpDeleteConnection(void* object) {
  if (object == nullptr) return;
  // Senders go through the same operation.
  if (static_cast<DezUdpConnection*>(object)->kind != kDezUdpKindConnection) {
    DezUdpDeleteObject(object);
    return;
  }
  DezUdpConnection* c = static_cast<DezUdpConnection*>(object);
  // The thread must be gone before its descriptors are closed, or it could poll numbers that the
  // process has since given to other files.
  DezUdpStopThread(c);
  close(c->fd);
  close(c->wake);
  c->~DezUdpConnection();
  ::operator delete(c, std::nothrow);
}

bool DezUdpLocalAddress(DezConnection* connection, DezTransportAddress* out) {
  DezUdpConnection* c = DezUdpOf(connection);
  if (out == nullptr) return false;
  *out = DezUdpTransportAddress(&c->transport->base, c->port);
  return true;
}

bool DezUdpGetSendSize(DezConnection* connection, int* size) {
  DezUdpConnection* c = DezUdpOf(connection);
  if (size == nullptr) return false;
  *size = c->send_buffer_size;
  return true;
}

bool DezUdpSetSendSize(DezConnection* connection, int size) {
  DezUdpConnection* c = DezUdpOf(connection);
  if (size <= 0 || setsockopt(c->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) return false;
  // Keeps the size asked for, which the getter returns; the kernel may use another value, as Linux
  // doubles it.
  c->send_buffer_size = size;
  return true;
}

bool DezUdpGetReceiveSize(DezConnection* connection, int* size) {
  DezUdpConnection* c = DezUdpOf(connection);
  if (size == nullptr) return false;
  *size = c->receive_buffer_size;
  return true;
}

bool DezUdpSetReceiveSize(DezConnection* connection, int size) {
  DezUdpConnection* c = DezUdpOf(connection);
  if (size <= 0 || setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) return false;
  c->receive_buffer_size = size;
  // While the send size is still at its initial 8192 it follows the receive size: setting 65536
  // here sets both. A send size changed earlier to 32768 stays. A failure to set it does not fail
  // this call.
  if (c->send_buffer_size == 8192) DezUdpSetSendSize(connection, size);
  return true;
}

bool DezUdpSetRemote(DezConnection* connection, const DezTransportAddress* remote) {
  DezUdpConnection* c = DezUdpOf(connection);
  if (remote == nullptr || remote->port <= 0 || remote->port > 65535) return false;
  std::memset(&c->remote, 0, sizeof c->remote);
  c->remote.sin_family = AF_INET;
  c->remote.sin_port = htons(static_cast<uint16_t>(remote->port));
  // Only the port of the given address is used; packets go to loopback whatever its host says.
  c->remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Set after the address is filled in, so that a sender on another thread that sees the first
  // true also sees the whole address.
  c->has_remote = true;
  return true;
}

bool DezUdpAlwaysOk(DezConnection*) { return true; }

// Whether an RTP datagram (not RTCP: packet types 200 to 206) is lost on the
// way.
bool DezUdpLose(DezUdpConnection* c, const uint8_t* data, size_t length) {
  // The second byte tells RTCP from RTP. Datagrams under two bytes have none and are not dropped;
  // this test also keeps a null pointer with length 0 from being read.
  if (length < 2 || (data[1] >= 200 && data[1] <= 206)) return false;
  std::lock_guard<std::mutex> lock(c->transport->capture_lock);
  const int percent = c->transport->loss_percent;
  // The remainder runs from 0 to 99, so at 25 percent the draws 0 to 24 lose the datagram. At 0
  // the generator is not advanced.
  return percent > 0 && static_cast<int>(c->transport->loss_random() % 100) < percent;
}

bool DezUdpSend(DezSender* sender, const void* data, size_t length) {
  DezUdpConnection* c = DezUdpOf(sender)->connection;
  if (!c->has_remote || (data == nullptr && length != 0)) return false;
  // A lost datagram is reported as sent, as on a real network, and does not reach the capture.
  if (DezUdpLose(c, static_cast<const uint8_t*>(data), length)) return true;
  DezUdpCapture(c, static_cast<const uint8_t*>(data), length);
  const ssize_t n = sendto(c->fd, data, length, 0, reinterpret_cast<const sockaddr*>(&c->remote),
                           sizeof c->remote);
  return n == static_cast<ssize_t>(length);
}

bool DezUdpSendGathered(DezSender* s, const DezBufferPiece* pieces, size_t count) {
  // Joins the pieces on the stack, so calling threads need more than 64 KiB of it free.
  uint8_t buffer[kDezUdpMaxDatagram];
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    // Compared with the room left, so that the sum cannot overflow: after 65000 bytes 536 are
    // left, and a piece of 600 fails the send.
    if (pieces[i].length > sizeof buffer - length) return false;
    // An empty piece may have a null pointer, which memcpy must not be given.
    if (pieces[i].length > 0) std::memcpy(buffer + length, pieces[i].data, pieces[i].length);
    length += pieces[i].length;
  }
  return DezUdpSend(s, buffer, length);
}

bool DezUdpSenderAddress(DezSender* s, DezTransportAddress* out) {
  return DezUdpLocalAddress(reinterpret_cast<DezConnection*>(DezUdpOf(s)->connection), out);
}

void DezUdpNotImplemented(DezSender*, char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) snprintf(buffer, size, "%s", "operation not implemented");
}

const DezSenderOps kDezUdpSenderOps = {nullptr, nullptr, DezUdpSend, DezUdpSendGathered,
                                       nullptr, DezUdpSenderAddress, DezUdpNotImplemented};

// The flags are ignored. The status becomes 1 or 0 when the caller passes a place for it. The
// sender does not own the connection.
DezSender* DezUdpCreateSender(DezConnection* c, int, int* status) {
  DezUdpSender* sender = new (std::nothrow) DezUdpSender{&kDezUdpSenderOps, kDezUdpKindSender, DezUdpOf(c)};
  if (status != nullptr) *status = sender != nullptr ? 1 : 0;
  return reinterpret_cast<DezSender*>(sender);
}

void DezUdpDeleteObject(void* object) { ::operator delete(object, std::nothrow); }

const DezConnectionOps kDezUdpConnectionOps = {
    DezUdpOpen,          DezUdpClose,          DezUdpCreateSender,   DezUdpDeleteConnection,
    DezUdpLocalAddress,  DezUdpGetSendSize,    DezUdpSetSendSize,    DezUdpGetReceiveSize,
    DezUdpSetReceiveSize, DezUdpSetRemote,     DezUdpAlwaysOk,       nullptr,
    nullptr,             nullptr};

// Binds the socket at creation, so datagrams that arrive before the connection is opened wait in
// the socket's queue.
DezConnection* DezUdpNewConnection(DezTransport* transport, const DezTransportAddress* local) {
  const int port = local != nullptr ? local->port : 0;
  if (port < 0 || port > 65535) return nullptr;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const int wake = eventfd(0, EFD_CLOEXEC);
  // Allocated before the bind so that all failures share the one clean-up below; deleting a null
  // pointer there does nothing.
  void* memory = wake >= 0 ? ::operator new(sizeof(DezUdpConnection), std::nothrow) : nullptr;
  if (memory == nullptr || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::operator delete(memory, std::nothrow);
    if (wake >= 0) close(wake);
    close(fd);
    return nullptr;
  }
  DezUdpConnection* c = new (memory) DezUdpConnection;
  c->ops = &kDezUdpConnectionOps;
  c->kind = kDezUdpKindConnection;
  c->transport = reinterpret_cast<DezUdpTransport*>(transport);
  c->fd = fd;
  c->wake = wake;
  // Read back from the socket, because port 0 lets the kernel choose one.
  c->port = ntohs(address.sin_port);
  // Only the reported starting values; the socket keeps the system's own sizes until a setter is
  // called.
  c->receive_buffer_size = 8192;
  c->send_buffer_size = 8192;
  c->has_remote = false;
  std::memset(&c->remote, 0, sizeof c->remote);
  c->receiver = nullptr;
  return reinterpret_cast<DezConnection*>(c);
}

// Gives both connections or neither, with both outputs null on failure. With port 0 for each, the
// two ports are chosen independently and need not be neighbours.
bool DezUdpCreatePair(DezTransport* transport, const DezTransportAddress* rtp,
                      const DezTransportAddress* rtcp, DezConnection** rtp_out,
                      DezConnection** rtcp_out) {
  if (rtp_out == nullptr || rtcp_out == nullptr) return false;
  *rtp_out = DezUdpNewConnection(transport, rtp);
  *rtcp_out = *rtp_out != nullptr ? DezUdpNewConnection(transport, rtcp) : nullptr;
  if (*rtcp_out == nullptr && *rtp_out != nullptr) {
    DezUdpDeleteConnection(DezUdpOf(*rtp_out));
    *rtp_out = nullptr;
  }
  return *rtp_out != nullptr;
}

void DezUdpDeleteTransport(void* object) {
  DezUdpTransport* t = static_cast<DezUdpTransport*>(object);
  t->~DezUdpTransport();
  ::operator delete(t, std::nothrow);
}

bool DezUdpSetAddressContext(DezTransportAddress* address, void* value) {
  if (address == nullptr) return false;
  address->flags |= kDezAddressHasContext;
  address->context = value;
  return true;
}

const DezTransportOps kDezUdpTransportOps = {
    DezUdpNewConnection, DezUdpCreatePair, DezUdpDeleteTransport, nullptr, nullptr, nullptr,
    DezUdpSetAddressContext, nullptr, nullptr, kDezUdpName, 0x10000};

}  // namespace

DezTransport* DezUdpTransportCreate() {
  void* memory = ::operator new(sizeof(DezUdpTransport), std::nothrow);
  if (memory == nullptr) return nullptr;
  DezUdpTransport* t = new (memory) DezUdpTransport;
  t->base.ops = &kDezUdpTransportOps;
  return &t->base;
}

void DezUdpTransportSetCapture(DezTransport* transport, FILE* pcap) {
  DezUdpTransport* t = reinterpret_cast<DezUdpTransport*>(transport);
  std::lock_guard<std::mutex> lock(t->capture_lock);
  t->capture = pcap;
}

void DezUdpTransportSetLoss(DezTransport* transport, int percent, uint32_t seed) {
  DezUdpTransport* t = reinterpret_cast<DezUdpTransport*>(transport);
  std::lock_guard<std::mutex> lock(t->capture_lock);
  t->loss_percent = percent;
  // Seeding again restarts the sequence, so the same seed and the same order of sends lose the
  // same datagrams.
  t->loss_random.seed(seed);
}

bool DezUdpTransportWritePcapHeader(FILE* pcap) {
  uint8_t header[24];
  // This magic number also says that record times are in microseconds, which is what the capture
  // writes.
  DezUdpPut32(header, 0xA1B2C3D4);
  const uint16_t major = 2, minor = 4;
  std::memcpy(header + 4, &major, 2);
  std::memcpy(header + 6, &minor, 2);
  DezUdpPut32(header + 8, 0);
  DezUdpPut32(header + 12, 0);
  DezUdpPut32(header + 16, 65535);
  DezUdpPut32(header + 20, 228);  // raw IPv4
  return fwrite(header, 1, sizeof header, pcap) == sizeof header;
}

DezTransportAddress DezUdpTransportAddress(const DezTransport* transport, int port) {
  DezTransportAddress address;
  address.transport = transport;
  address.family = AF_INET;
  address.port = port;
  // INADDR_LOOPBACK is in host order, as the record wants it, so it is not converted here.
  address.ipv4 = INADDR_LOOPBACK;
  return address;
}

}  // namespace platform
