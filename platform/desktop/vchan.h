// The inter-process channel to the browser's 3D plugin.
//
// Named channels are Unix stream sockets in the per-user runtime folder
// (0700), one path per channel name under a primary and a fallback prefix; a
// renderer's private pipe pair is a socket pair. A socket path longer than a
// socket address holds (a data root deep in a long temporary folder) is
// reached through a descriptor of its folder, so any folder works; a path
// that still cannot fit fails with CHANNEL_ERROR_FILENAME_EXCED_RANGE. Both
// carry a byte stream of records, each starting with a 16-byte header of four
// little-endian words {type, process id, data length, handle count}: type 0
// asks for the peer's process id, 1 answers it, 2 carries data and
// descriptors, 3 asks the peer to close descriptors.
//
// Descriptors travel as SCM_RIGHTS ancillary data of the type-2 record; the
// 8-byte handle slots on the wire only hold slot numbers. The receiver fills
// its handle array from the descriptors that really arrived and never acts on
// numbers read from the stream, so a type-3 record closes nothing. The peer
// of a descriptor-passing send is taken from the connection (SO_PEERCRED) and
// must run as our user: on a named channel that is the listener's user; a
// pair's ends carry our own credentials, and its far end only ever leaves us
// over a named channel that passed that check.
//
// Shared memory is a memfd mapped shared; sizes are multiples of 65536.
//
// Every operation reports failure as -1 (or null) with the thread's channel
// error set (ChannelLastError). Nothing is logged here.

#ifndef PLATFORM_DESKTOP_VCHAN_H_
#define PLATFORM_DESKTOP_VCHAN_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Channel error values (the system's numbering).
inline constexpr int CHANNEL_ERROR_FILE_NOT_FOUND = 2;
inline constexpr int CHANNEL_ERROR_ACCESS_DENIED = 5;
inline constexpr int CHANNEL_ERROR_INVALID_HANDLE = 6;
inline constexpr int CHANNEL_ERROR_INVALID_DATA = 13;
inline constexpr int CHANNEL_ERROR_INVALID_PARAMETER = 87;
inline constexpr int CHANNEL_ERROR_BROKEN_PIPE = 109;
inline constexpr int CHANNEL_ERROR_SEM_TIMEOUT = 121;
// A channel's socket path that no address can hold.
inline constexpr int CHANNEL_ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr int CHANNEL_ERROR_PIPE_BUSY = 231;
inline constexpr int CHANNEL_ERROR_PIPE_LISTENING = 536;

inline constexpr size_t kChannelMaxHandles = 8;
inline constexpr size_t kChannelNameMax = 28;
inline constexpr size_t kChannelHeaderSize = 16;
inline constexpr uint32_t kSharedMemoryGranularity = 65536;
// How long a descriptor-passing send waits for the peer's process id reply.
inline constexpr int kChannelPidReplyTimeoutMs = 1000;
// How long a do-not-wait send that got its first bytes out waits to write
// the rest of its record.
inline constexpr int kChannelPartialWriteTimeoutMs = 1000;

inline constexpr char kChannelPrefix[] = "halvex.vyrt.";
inline constexpr char kChannelFallbackPrefix[] = "orvane-vyrt-";

// Send and receive flags.
inline constexpr uint32_t kChannelDoNotWait = 1;
// Receipt flags of ChannelMessage::flags.
inline constexpr uint32_t kChannelDataTruncated = 1;
inline constexpr uint32_t kChannelHandlesTruncated = 2;

// Record types.
enum ChannelRecordType : uint32_t {
  CHANNEL_PID_REQUEST = 0,
  CHANNEL_PID_REPLY = 1,
  CHANNEL_DATA = 2,
  CHANNEL_CLOSE_HANDLES = 3,
};

struct ChannelRange {
  void* data;
  uint32_t length;
};

// The unit sent or received: bytes gathered from (scattered into) the
// ranges in order, and up to kChannelMaxHandles descriptors.
struct ChannelMessage {
  ChannelRange* ranges = nullptr;
  size_t range_count = 0;
  int* handles = nullptr;
  // Sending: descriptors to pass. Receiving: room in |handles| on entry,
  // the number received on return.
  size_t handle_count = 0;
  // Set on receipt: kChannelDataTruncated, kChannelHandlesTruncated.
  uint32_t flags = 0;
  // Receiving: when not 0, a data record announcing more bytes is refused
  // (CHANNEL_ERROR_INVALID_DATA) before it is waited for or read.
  uint32_t max_record_bytes = 0;
};

// The calling thread's last channel error.
int ChannelLastError();
// Text for log lines of a CHANNEL_ERROR_* value (the system's text for a
// plain errno value), and of the thread's last error with its number.
std::string ChannelErrorText(int code);
std::string ChannelLastErrorText();
void SetChannelLastError(int code);
// True when the last error says the operation would have had to wait.
bool IsWouldBlock();

// The per-user folder (0700) that holds the channel sockets.
std::string ChannelRuntimeFolder();
// The socket path of |name| under |prefix|: the name cut to kChannelNameMax
// characters. False (CHANNEL_ERROR_INVALID_PARAMETER) for a null or empty
// name or one whose first character is not printable.
bool ChannelPath(const char* name, const char* prefix, std::string* path);

// A listening channel named |name|; -1 when the name is refused or another
// live listener serves it.
int CreateListeningPipe(const char* name);
// A bare, non-blocking connection to the listening channel |name| (primary
// prefix), nothing sent: a client that takes a place in the listener's
// backlog. -1 with the error.
int ConnectToChannel(const char* name);
// A connected pair: [0] our end, [1] the end to pass to the peer. |path|, when
// given, receives the pair's text "<prefix><pid>.<number>" (the number counts
// pairs made in this process, from 1).
int CreatePipePair(int handles[2], std::string* path = nullptr);

// Connects to channel |name| (falling back to the fallback prefix when the
// primary one is not served) and sends one data record. With
// kChannelDoNotWait a busy listener gives CHANNEL_ERROR_PIPE_LISTENING;
// without it the connect is retried after 10, 20, 40 ... 1000 ms.
int SendMessageTo(const char* name, const ChannelMessage* message, uint32_t flags);
// Sends one data record on a connected end; the total length or -1. With
// kChannelDoNotWait a peer that has not taken enough of what was sent before
// (the socket has no room, or too many descriptors are in flight to it) gets
// nothing of the record: -1 with CHANNEL_ERROR_PIPE_LISTENING (IsWouldBlock),
// and the send may be tried again. The process id exchange of a
// descriptor-passing send still waits for its reply.
int SendMessageOn(int handle, const ChannelMessage* message, uint32_t flags);
// Receives one data record (answering process id requests on the way); the
// number of bytes stored in the ranges or -1. On a listening channel, one
// client is accepted, its first record read and the client closed.
int ReceiveMessage(int handle, ChannelMessage* message, uint32_t flags);

// The connection's peer process and user; false when not known.
bool ChannelPeer(int handle, pid_t* pid, uid_t* uid);

// A shared memory object of |size| bytes (a non-zero multiple of 65536).
int CreateSharedMemory(uint64_t size);
// Protection bits.
inline constexpr int kMapRead = 1;
inline constexpr int kMapWrite = 2;
inline constexpr int kMapExecute = 4;
// Flags: kMapShared or kMapPrivate must be set.
inline constexpr int kMapShared = 1;
inline constexpr int kMapPrivate = 2;
inline constexpr int kMapFixed = 4;
// A view of |length| bytes at |offset|, or null.
void* MapSharedMemory(void* address, size_t length, int protection, int flags, int mapping,
                      uint64_t offset);
// 0, or -1 for an address that is not a view.
int UnmapSharedMemory(void* view);
// 0 for -1 (nothing to close) or a closed descriptor; -1 otherwise.
int CloseChannelHandle(int handle);

}  // namespace platform

#endif  // PLATFORM_DESKTOP_VCHAN_H_
