/*
 * Carries messages, with open descriptors attached, over Unix stream sockets, and maps shared
 * memory. A record is a header of four words, the data and an eight-byte slot per descriptor; the
 * descriptors themselves travel as ancillary data with the first byte. A send with descriptors
 * first asks for the peer's process id, so the peer must be receiving, or be in such a handshake
 * itself, to answer. A connected handle is read record after record, a listening one gives one
 * record per connection. Failures leave a code in a per-thread variable, which success does not
 * clear.
 */
#include "platform/desktop/vchan.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/desktop/msgwin.h"

namespace platform {

namespace {

thread_local int t_channel_error = 0;
std::atomic<unsigned long> g_pipe_pair_counter{0};

// ChanViews and their lengths: unmapping takes only the address.
std::mutex& ChanViewsLock() {
  static std::mutex mu;
  return mu;
}
// Keyed by start address and used under ChanViewsLock. UnmapSharedMemory refuses an address that
// is not recorded here.
std::map<void*, size_t>& ChanViews() {
  static std::map<void*, size_t> views;
  return views;
}

// Returns -1 so that a function with an int result can fail in one statement; those returning bool
// write "ChanFail(...), false" and discard it.
int ChanFail(int code) {
  t_channel_error = code;
  return -1;
}

// The would-block conditions become CHANNEL_ERROR_PIPE_LISTENING, the code IsWouldBlock tests for.
// A socket file with no listener refuses the connection and counts as not found, like a missing
// one. Values not listed pass through unchanged, and ChannelErrorText words them with strerror_r.
int ChannelErrorFromErrno(int e) {
  switch (e) {
    case EAGAIN:
    // The peer is behind on taking what we send (the descriptors in flight
    // to it, the socket's buffers): later may succeed.
    case ETOOMANYREFS:
    case ENOBUFS:
      return CHANNEL_ERROR_PIPE_LISTENING;
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
      return CHANNEL_ERROR_BROKEN_PIPE;
    case ENOENT:
    case ECONNREFUSED:
      return CHANNEL_ERROR_FILE_NOT_FOUND;
    case EBADF:
    case ENOTSOCK:
      return CHANNEL_ERROR_INVALID_HANDLE;
    case EACCES:
    case EPERM:
      return CHANNEL_ERROR_ACCESS_DENIED;
    default:
      return e;
  }
}

// The socket address of |path|. A path longer than an address holds (a
// data root deep in a long temporary folder) goes through a descriptor of
// its folder, "/proc/self/fd/N/<entry>", kept open in |*dir_fd| until the
// bind or connect is done (then closed by the caller). False with
// CHANNEL_ERROR_FILENAME_EXCED_RANGE when even that does not fit, or with
// the folder's error when it cannot be opened.
bool ChannelAddress(const std::string& path, sockaddr_un* addr, socklen_t* len, int* dir_fd) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  *dir_fd = -1;
  std::string address = path;
  // The terminating zero has to fit as well: with the 108 bytes Linux gives sun_path, 107
  // characters go in directly and 108 take the way through the folder.
  if (address.size() >= sizeof(addr->sun_path)) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
      return ChanFail(CHANNEL_ERROR_FILENAME_EXCED_RANGE), false;
    }
    const std::string entry = path.substr(slash + 1);
    // The 32 bytes cover "/proc/self/fd/" (14), up to 10 digits, a slash and the final zero, 26 in
    // all. With a sun_path of 108 bytes the entry may have up to 75 characters.
    if (entry.size() + 32 >= sizeof(addr->sun_path)) {
      return ChanFail(CHANNEL_ERROR_FILENAME_EXCED_RANGE), false;
    }
    *dir_fd = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (*dir_fd < 0) return ChanFail(ChannelErrorFromErrno(errno)), false;
    address = "/proc/self/fd/" + std::to_string(*dir_fd) + "/" + entry;
  }
  memcpy(addr->sun_path, address.c_str(), address.size() + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + 1);
  return true;
}

// Closes the folder descriptor of ChannelAddress, keeping the thread's
// error.
void ChanCloseAddressFolder(int dir_fd) {
  if (dir_fd < 0) return;
  const int error = t_channel_error;
  ::close(dir_fd);
  t_channel_error = error;
}

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void ChanPutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t ChanGetWord(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// In a data record |length| counts the data bytes without the slots, and |handles| the slots that
// follow them.
struct ChanHeader {
  uint32_t type, pid, length, handles;
};

void ChanEncodeHeader(const ChanHeader& h, uint8_t* out) {
  ChanPutWord(out, h.type);
  ChanPutWord(out + 4, h.pid);
  ChanPutWord(out + 8, h.length);
  ChanPutWord(out + 12, h.handles);
}
ChanHeader ChanDecodeHeader(const uint8_t* in) {
  return ChanHeader{ChanGetWord(in), ChanGetWord(in + 4), ChanGetWord(in + 8), ChanGetWord(in + 12)};
}

void ChanCloseAll(std::vector<int>* fds) {
  for (int fd : *fds) ::close(fd);
  fds->clear();
}

// Reads exactly |len| bytes; descriptors that arrive on the way are added to
// |fds|. |deadline_ms| < 0 waits without limit. False with the error set.
bool ChanReadFull(int fd, void* data, size_t len, int64_t deadline_ms, std::vector<int>* fds) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (len > 0) {
    int timeout = -1;
    if (deadline_ms >= 0) {
      // The time left is worked out again on each pass, so interruptions and data that trickles in
      // do not stretch the deadline.
      int64_t left = deadline_ms - RealMonotonicMillis();
      if (left <= 0) return ChanFail(CHANNEL_ERROR_SEM_TIMEOUT), false;
      timeout = static_cast<int>(std::min<int64_t>(left, 0x7FFFFFFF));
    }
    pollfd pfd = {fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ChanFail(ChannelErrorFromErrno(errno)), false;
    if (ready == 0) return ChanFail(CHANNEL_ERROR_SEM_TIMEOUT), false;
    iovec iov = {p, len};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kChannelMaxHandles * 2)];
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    // Must not block although poll reported data: another reader may have taken it, and then the
    // loop goes back to poll, where the deadline holds. MSG_CMSG_CLOEXEC keeps arriving
    // descriptors from being inherited across exec.
    ssize_t got = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return ChanFail(ChannelErrorFromErrno(errno)), false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        // The ancillary length includes its own header. Two descriptors give CMSG_LEN(0) + 8, and
        // 8 / 4 = 2.
        size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* in = reinterpret_cast<const int*>(CMSG_DATA(c));
        for (size_t i = 0; i < n; ++i) {
          int arrived;
          memcpy(&arrived, in + i, sizeof(int));
          fds->push_back(arrived);
        }
      }
    }
    // Zero bytes mean the peer has closed. On this and the other failures the descriptors gathered
    // so far stay in |fds|, and the caller has to close them.
    if (got == 0) return ChanFail(CHANNEL_ERROR_BROKEN_PIPE), false;
    p += got;
    len -= static_cast<size_t>(got);
  }
  return true;
}

// Writes all of |data|; |fds| ride with the first byte. With |do_not_wait| a
// socket without room takes none of it (false, CHANNEL_ERROR_PIPE_LISTENING);
// once the first bytes are out the rest follows, waited for up to
// kChannelPartialWriteTimeoutMs at a time. Past that the send fails with
// CHANNEL_ERROR_SEM_TIMEOUT, and the stream, a record cut short, is of no
// further use.
bool ChanWriteFull(int fd, const uint8_t* data, size_t len, const int* fds, size_t fd_count,
                   bool do_not_wait = false) {
  bool first = true;
  if (do_not_wait) {
    pollfd pfd = {fd, POLLOUT, 0};
    int ready;
    while ((ready = ::poll(&pfd, 1, 0)) < 0 && errno == EINTR) {
    }
    if (ready < 0) return ChanFail(ChannelErrorFromErrno(errno)), false;
    if (ready == 0) return ChanFail(CHANNEL_ERROR_PIPE_LISTENING), false;
  }
  while (len > 0) {
    iovec iov = {const_cast<uint8_t*>(data), len};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kChannelMaxHandles)];
    // The message is rebuilt on each pass and |first| holds until bytes have gone out, so an
    // interrupted first attempt attaches the descriptors again, while later pieces do not send
    // them twice. |control| has room for kChannelMaxHandles, the limit ChanValidMessage enforces
    // before a send.
    if (first && fd_count > 0) {
      msg.msg_control = control;
      msg.msg_controllen = CMSG_SPACE(sizeof(int) * fd_count);
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fd_count);
      memcpy(CMSG_DATA(c), fds, sizeof(int) * fd_count);
    }
    ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL | (do_not_wait ? MSG_DONTWAIT : 0));
    if (sent < 0 && errno == EINTR) continue;
    // Nothing of the record is out yet, so the caller can offer the whole of it again later. After
    // the first bytes this would break the stream, as the peer would take the repeated header for
    // data.
    if (sent < 0 && (errno == EAGAIN || errno == ENOBUFS) && do_not_wait && first) {
      return ChanFail(CHANNEL_ERROR_PIPE_LISTENING), false;
    }
    // A non-blocking handle, such as one from ConnectToChannel, gets here even when the caller is
    // willing to wait; poll then waits without limit.
    if (sent < 0 && errno == EAGAIN) {
      pollfd pfd = {fd, POLLOUT, 0};
      if (do_not_wait) {
        if (::poll(&pfd, 1, kChannelPartialWriteTimeoutMs) == 0) {
          return ChanFail(CHANNEL_ERROR_SEM_TIMEOUT), false;
        }
      } else {
        ::poll(&pfd, 1, -1);
      }
      continue;
    }
    if (sent <= 0) return ChanFail(ChannelErrorFromErrno(errno)), false;
    first = false;
    data += sent;
    len -= static_cast<size_t>(sent);
  }
  return true;
}

// The total must fit the header's 32-bit length, so it is added up in 64 bits: two ranges of
// 0x80000000 bytes make 0x100000000 and are refused, where a 32-bit sum would wrap to 0.
bool ChanValidMessage(const ChannelMessage* message, uint64_t* total) {
  if (message == nullptr || message->handle_count > kChannelMaxHandles ||
      (message->handle_count > 0 && message->handles == nullptr) ||
      (message->range_count > 0 && message->ranges == nullptr)) {
    return false;
  }
  uint64_t sum = 0;
  for (size_t i = 0; i < message->range_count; ++i) sum += message->ranges[i].length;
  if (sum > 0xFFFFFFFFu) return false;
  *total = sum;
  return true;
}

// Only the type and the process id are our own; length and handles are echoed from the request.
bool ChanAnswerPidRequest(int fd, const ChanHeader& request) {
  uint8_t out[kChannelHeaderSize];
  ChanEncodeHeader(ChanHeader{CHANNEL_PID_REPLY, static_cast<uint32_t>(::getpid()), request.length,
                      request.handles},
               out);
  return ChanWriteFull(fd, out, sizeof(out), nullptr, 0);
}

// A failing getsockopt counts as not listening, so ReceiveMessage goes on to a read, which reports
// the error.
bool ChanIsListening(int fd) {
  int value = 0;
  socklen_t len = sizeof(value);
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &len) == 0 && value != 0;
}

// Reads the body of a type-2 record whose header was read; |arrived| holds
// the descriptors that came with it.
int ChanReadDataBody(int fd, const ChanHeader& h, ChannelMessage* message, std::vector<int>* arrived) {
  message->flags = 0;
  uint32_t left = h.length;
  uint32_t stored = 0;
  // Fills the ranges in order, the last one perhaps only in part. A record of 10 bytes read into
  // ranges of 4 and 3 stores 7; the other 3 are read into |sink| and flagged, so that the stream
  // stands at the next record afterwards.
  for (size_t i = 0; i < message->range_count && left > 0; ++i) {
    uint32_t take = std::min(left, message->ranges[i].length);
    if (take > 0 && !ChanReadFull(fd, message->ranges[i].data, take, -1, arrived)) {
      ChanCloseAll(arrived);
      return -1;
    }
    left -= take;
    stored += take;
  }
  uint8_t sink[1024];
  if (left > 0) message->flags |= kChannelDataTruncated;
  while (left > 0) {
    uint32_t take = std::min<uint32_t>(left, sizeof(sink));
    if (!ChanReadFull(fd, sink, take, -1, arrived)) {
      ChanCloseAll(arrived);
      return -1;
    }
    left -= take;
  }
  // The handle slots carry slot numbers only: skip them.
  for (uint32_t i = 0; i < h.handles; ++i) {
    if (!ChanReadFull(fd, sink, 8, -1, arrived)) {
      ChanCloseAll(arrived);
      return -1;
    }
  }
  size_t room = message->handles != nullptr ? message->handle_count : 0;
  // The smallest of the caller's room, the descriptors that arrived and the number the header
  // announced. With room for 1 and 3 arrived, the first goes to the caller, who now owns it, and
  // the other 2 are closed and flagged.
  size_t take = std::min({room, arrived->size(), static_cast<size_t>(h.handles)});
  for (size_t i = 0; i < take; ++i) message->handles[i] = (*arrived)[i];
  // On entry this field was the room offered; from here on it is the number delivered.
  message->handle_count = take;
  if (arrived->size() > take || h.handles > take) message->flags |= kChannelHandlesTruncated;
  for (size_t i = take; i < arrived->size(); ++i) ::close((*arrived)[i]);
  arrived->clear();
  return static_cast<int>(stored);
}

// Record loop on a connected end. |do_not_wait| peeks before reading.
int ChanReceiveOnConnected(int fd, ChannelMessage* message, bool do_not_wait) {
  for (;;) {
    uint8_t raw[kChannelHeaderSize];
    std::vector<int> arrived;
    if (do_not_wait) {
      // Peeking takes nothing out of the socket, so the refusals below leave the record in place.
      ssize_t got = ::recv(fd, raw, sizeof(raw), MSG_PEEK | MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return ChanFail(ChannelErrorFromErrno(errno));
      if (got == 0) return ChanFail(CHANNEL_ERROR_BROKEN_PIPE);
      if (got < static_cast<ssize_t>(sizeof(raw))) return ChanFail(CHANNEL_ERROR_PIPE_LISTENING);
      ChanHeader h = ChanDecodeHeader(raw);
      // The process id records consist of a header alone, so only data and close-handles records
      // are checked for the bytes behind it.
      if (h.type == CHANNEL_DATA) {
        if (h.handles > kChannelMaxHandles ||
            (message->max_record_bytes != 0 && h.length > message->max_record_bytes)) {
          return ChanFail(CHANNEL_ERROR_INVALID_DATA);
        }
        int available = 0;
        if (::ioctl(fd, FIONREAD, &available) != 0) return ChanFail(ChannelErrorFromErrno(errno));
        // Covers the whole record, so the blocking reads further down find it all there. 100 data
        // bytes and 2 handles need the header plus 116. The sum is made in 64 bits because a
        // length near 0xFFFFFFFF would wrap in 32.
        uint64_t need = kChannelHeaderSize + uint64_t{h.length} + 8ull * h.handles;
        if (static_cast<uint64_t>(available) < need) return ChanFail(CHANNEL_ERROR_PIPE_LISTENING);
      } else if (h.type == CHANNEL_CLOSE_HANDLES) {
        if (h.handles > kChannelMaxHandles) return ChanFail(CHANNEL_ERROR_INVALID_DATA);
        int available = 0;
        if (::ioctl(fd, FIONREAD, &available) != 0) return ChanFail(ChannelErrorFromErrno(errno));
        if (static_cast<uint64_t>(available) < kChannelHeaderSize + 8ull * h.handles) {
          return ChanFail(CHANNEL_ERROR_PIPE_LISTENING);
        }
      } else if (h.type > CHANNEL_CLOSE_HANDLES) {
        return ChanFail(CHANNEL_ERROR_INVALID_DATA);
      }
    }
    if (!ChanReadFull(fd, raw, sizeof(raw), -1, &arrived)) {
      ChanCloseAll(&arrived);
      return -1;
    }
    ChanHeader h = ChanDecodeHeader(raw);
    switch (h.type) {
      case CHANNEL_PID_REQUEST:
        ChanCloseAll(&arrived);
        // This answer lets the peer's SendMessageOn finish its handshake; the data record it sends
        // next is read on a later pass.
        if (!ChanAnswerPidRequest(fd, h)) return -1;
        continue;
      // A reply nobody waits for here, for instance one that came after SendMessageOn had given
      // up, is dropped.
      case CHANNEL_PID_REPLY:
        ChanCloseAll(&arrived);
        continue;
      case CHANNEL_CLOSE_HANDLES: {
        // Descriptors we never received do not exist here: read the
        // values and act on none of them.
        ChanCloseAll(&arrived);
        // Checked before the read, since |values| has room for no more than this many.
        if (h.handles > kChannelMaxHandles) return ChanFail(CHANNEL_ERROR_INVALID_DATA);
        uint8_t values[8 * kChannelMaxHandles];
        if (!ChanReadFull(fd, values, 8 * h.handles, -1, &arrived)) {
          ChanCloseAll(&arrived);
          return -1;
        }
        ChanCloseAll(&arrived);
        continue;
      }
      case CHANNEL_DATA:
        // Tested here as well, because a call that waits has not peeked at the header.
        if (h.handles > kChannelMaxHandles ||
            (message->max_record_bytes != 0 && h.length > message->max_record_bytes)) {
          ChanCloseAll(&arrived);
          return ChanFail(CHANNEL_ERROR_INVALID_DATA);
        }
        return ChanReadDataBody(fd, h, message, &arrived);
      default:
        ChanCloseAll(&arrived);
        return ChanFail(CHANNEL_ERROR_INVALID_DATA);
    }
  }
}

// A connection to the socket at |path|, left non-blocking when |keep_nonblocking|.
int ChanConnectPath(const std::string& path, bool keep_nonblocking = false) {
  sockaddr_un addr;
  socklen_t len;
  int dir_fd;
  if (!ChannelAddress(path, &addr, &len, &dir_fd)) return -1;
  // Non-blocking for the connect: when the listener's backlog is full it fails at once with
  // EAGAIN, reported as CHANNEL_ERROR_PIPE_BUSY, instead of waiting in the kernel. SendMessageTo
  // retries on that code.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    ChanFail(ChannelErrorFromErrno(errno));
    ChanCloseAddressFolder(dir_fd);
    return -1;
  }
  const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
  // Saved first, because closing the folder descriptor may change errno.
  const int e = errno;
  ChanCloseAddressFolder(dir_fd);
  if (connected != 0) {
    ::close(fd);
    return ChanFail(e == EAGAIN ? CHANNEL_ERROR_PIPE_BUSY : ChannelErrorFromErrno(e));
  }
  if (!keep_nonblocking) {
    int fl = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

int ChannelLastError() { return t_channel_error; }

std::string ChannelErrorText(int code) {
  switch (code) {
    case CHANNEL_ERROR_FILE_NOT_FOUND:
      return "no such channel";
    case CHANNEL_ERROR_ACCESS_DENIED:
      return "access denied";
    case CHANNEL_ERROR_INVALID_HANDLE:
      return "not a handle of a channel";
    case CHANNEL_ERROR_INVALID_DATA:
      return "the record is not valid";
    case CHANNEL_ERROR_INVALID_PARAMETER:
      return "a parameter is not valid";
    case CHANNEL_ERROR_BROKEN_PIPE:
      return "the other end has closed";
    case CHANNEL_ERROR_SEM_TIMEOUT:
      return "the other end did not answer in time";
    case CHANNEL_ERROR_FILENAME_EXCED_RANGE:
      return "the socket path is too long for a socket address";
    case CHANNEL_ERROR_PIPE_BUSY:
      return "the channel is busy";
    case CHANNEL_ERROR_PIPE_LISTENING:
      return "the other end has not taken what was sent before";
    default: {
      char buffer[128];
      const char* text = strerror_r(code, buffer, sizeof(buffer));
      return text != nullptr && text[0] != '\0' ? text : "error " + std::to_string(code);
    }
  }
}

std::string ChannelLastErrorText() {
  const int code = t_channel_error;
  return ChannelErrorText(code) + " (" + std::to_string(code) + ")";
}
void SetChannelLastError(int code) { t_channel_error = code; }
bool IsWouldBlock() { return t_channel_error == CHANNEL_ERROR_PIPE_LISTENING; }

std::string ChannelRuntimeFolder() { return WindowRuntimeFolder(); }

bool ChannelPath(const char* name, const char* prefix, std::string* path) {
  if (name == nullptr || name[0] == '\0' || !isprint(static_cast<unsigned char>(name[0]))) {
    return ChanFail(CHANNEL_ERROR_INVALID_PARAMETER), false;
  }
  // Longer names are cut and not refused, so two names that agree in their first kChannelNameMax
  // bytes mean the same channel.
  size_t len = strnlen(name, kChannelNameMax);
  std::string cut(name, len);
  // The name becomes one entry of the folder: nothing that leaves it.
  if (cut.find('/') != std::string::npos || cut == "." || cut == "..") {
    return ChanFail(CHANNEL_ERROR_INVALID_PARAMETER), false;
  }
  *path = ChannelRuntimeFolder() + "/" + prefix + cut;
  return true;
}

// bind() fails on a path that exists, so a socket file left behind by an ended listener has to be
// unlinked first. The probe finds out whether somebody still answers there; that listener sees a
// connection closed without a record, which a waiting ReceiveMessage passes over.
int CreateListeningPipe(const char* name) {
  std::string path;
  if (!ChannelPath(name, kChannelPrefix, &path)) return -1;
  if (MakePrivateFolderPath(ChannelRuntimeFolder()) != 0) return ChanFail(CHANNEL_ERROR_ACCESS_DENIED);
  // The first instance only: a live listener keeps its name.
  int probe = ChanConnectPath(path);
  if (probe >= 0) {
    ::close(probe);
    return ChanFail(CHANNEL_ERROR_ACCESS_DENIED);
  }
  sockaddr_un addr;
  socklen_t len;
  int dir_fd;
  // Worked out before the unlink, so a path that fits no address fails with the old file
  // untouched.
  if (!ChannelAddress(path, &addr, &len, &dir_fd)) return -1;
  ::unlink(path.c_str());
  // Non-blocking, so that accept4 in ReceiveMessage returns instead of hanging when the client
  // that poll reported is already gone.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    ChanFail(ChannelErrorFromErrno(errno));
    ChanCloseAddressFolder(dir_fd);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0) {
    int e = errno;
    ::close(fd);
    ChanFail(ChannelErrorFromErrno(e));
    ChanCloseAddressFolder(dir_fd);
    return -1;
  }
  ChanCloseAddressFolder(dir_fd);
  return fd;
}

// Tries the primary name only, without the fallback SendMessageTo has, and returns a non-blocking
// handle.
int ConnectToChannel(const char* name) {
  std::string path;
  if (!ChannelPath(name, kChannelPrefix, &path)) return -1;
  return ChanConnectPath(path, true);
}

// The pair has no entry in the file system; |path| receives just a label. In process 1234 the
// third call gives the prefix followed by "1234.3". The caller owns both ends.
int CreatePipePair(int handles[2], std::string* path) {
  if (handles == nullptr) return ChanFail(CHANNEL_ERROR_INVALID_PARAMETER);
  unsigned long number = ++g_pipe_pair_counter;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return ChanFail(ChannelErrorFromErrno(errno));
  }
  if (path != nullptr) {
    *path = std::string(kChannelPrefix) + std::to_string(::getpid()) + "." + std::to_string(number);
  }
  handles[0] = fds[0];
  handles[1] = fds[1];
  return 0;
}

// Opens a connection for this one message and closes it afterwards. The fallback name is tried
// when the primary one is missing or has no listener.
int SendMessageTo(const char* name, const ChannelMessage* message, uint32_t flags) {
  uint64_t total;
  if (!ChanValidMessage(message, &total)) return ChanFail(CHANNEL_ERROR_INVALID_PARAMETER);
  std::string primary, fallback;
  if (!ChannelPath(name, kChannelPrefix, &primary) ||
      !ChannelPath(name, kChannelFallbackPrefix, &fallback)) {
    return -1;
  }
  int wait_ms = 10;
  int fd;
  for (;;) {
    fd = ChanConnectPath(primary);
    if (fd < 0 && t_channel_error == CHANNEL_ERROR_FILE_NOT_FOUND) {
      fd = ChanConnectPath(fallback);
    }
    if (fd >= 0) break;
    if (t_channel_error != CHANNEL_ERROR_PIPE_BUSY) return -1;
    if (flags & kChannelDoNotWait) return ChanFail(CHANNEL_ERROR_PIPE_LISTENING);
    // Sleeps 10, 20, 40 and so on up to 640 ms, then 1000 ms each time, with no limit on the
    // number of tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    wait_ms = std::min(wait_ms * 2, 1000);
  }
  int result = SendMessageOn(fd, message, flags);
  int error = t_channel_error;
  ::close(fd);
  t_channel_error = error;
  return result;
}

// With descriptors attached, a process id exchange comes first and the peer must run as our user;
// without them the record goes out directly and carries our own process id in place of the peer's.
// The kernel gives the receiver duplicates, so the caller still owns the handles it passed.
int SendMessageOn(int handle, const ChannelMessage* message, uint32_t flags) {
  uint64_t total;
  if (!ChanValidMessage(message, &total)) return ChanFail(CHANNEL_ERROR_INVALID_PARAMETER);
  if (handle < 0) return ChanFail(CHANNEL_ERROR_INVALID_HANDLE);
  uint32_t peer_pid = static_cast<uint32_t>(::getpid());
  if (message->handle_count > 0) {
    // The process id exchange stays on the wire; who gets the descriptors is
    // decided by the connection itself, and only our own user may.
    uint8_t raw[kChannelHeaderSize];
    ChanEncodeHeader(ChanHeader{CHANNEL_PID_REQUEST, peer_pid, 0, 0}, raw);
    if (!ChanWriteFull(handle, raw, sizeof(raw), nullptr, 0)) return -1;
    int64_t deadline = RealMonotonicMillis() + kChannelPidReplyTimeoutMs;
    for (;;) {
      std::vector<int> arrived;
      bool ok = ChanReadFull(handle, raw, sizeof(raw), deadline, &arrived);
      ChanCloseAll(&arrived);
      if (!ok) return -1;
      ChanHeader h = ChanDecodeHeader(raw);
      if (h.type == CHANNEL_PID_REPLY) break;
      // Both ends may start such a send at the same time. Each has to answer the other's request
      // while it waits for its own reply, or both would run into the timeout. Any other record at
      // this point is an error.
      if (h.type != CHANNEL_PID_REQUEST) return ChanFail(CHANNEL_ERROR_INVALID_DATA);
      if (!ChanAnswerPidRequest(handle, h)) return -1;
    }
    pid_t pid;
    uid_t uid;
    if (!ChannelPeer(handle, &pid, &uid) || uid != ::geteuid()) {
      return ChanFail(CHANNEL_ERROR_ACCESS_DENIED);
    }
    // Taken from the socket's credentials, not from the number in the reply.
    peer_pid = static_cast<uint32_t>(pid);
  }
  // One contiguous buffer, so that the descriptors, which ride with its first byte, set out
  // together with the header.
  std::vector<uint8_t> record(kChannelHeaderSize + total + 8 * message->handle_count);
  ChanEncodeHeader(ChanHeader{CHANNEL_DATA, peer_pid, static_cast<uint32_t>(total),
                      static_cast<uint32_t>(message->handle_count)},
               record.data());
  size_t at = kChannelHeaderSize;
  for (size_t i = 0; i < message->range_count; ++i) {
    // ChanValidMessage accepts an empty range with a null pointer, which memcpy must not be given.
    if (message->ranges[i].length > 0) {
      memcpy(record.data() + at, message->ranges[i].data, message->ranges[i].length);
    }
    at += message->ranges[i].length;
  }
  for (size_t i = 0; i < message->handle_count; ++i) {
    ChanPutWord(record.data() + at, static_cast<uint32_t>(i));
    ChanPutWord(record.data() + at + 4, 0);
    at += 8;
  }
  if (!ChanWriteFull(handle, record.data(), record.size(), message->handles, message->handle_count,
                     (flags & kChannelDoNotWait) != 0)) {
    return -1;
  }
  return static_cast<int>(total);
}

// Reads a connected handle directly. On a listening one it accepts a connection, takes a single
// record and closes it again, so the sender cannot be answered over that connection afterwards.
int ReceiveMessage(int handle, ChannelMessage* message, uint32_t flags) {
  uint64_t total;
  if (message == nullptr || (message->range_count > 0 && message->ranges == nullptr) ||
      !ChanValidMessage(message, &total)) {
    return ChanFail(CHANNEL_ERROR_INVALID_PARAMETER);
  }
  if (handle < 0) return ChanFail(CHANNEL_ERROR_INVALID_HANDLE);
  const bool do_not_wait = (flags & kChannelDoNotWait) != 0;
  if (!ChanIsListening(handle)) return ChanReceiveOnConnected(handle, message, do_not_wait);
  const size_t room = message->handle_count;
  for (;;) {
    if (!do_not_wait) {
      pollfd pfd = {handle, POLLIN, 0};
      if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return ChanFail(ChannelErrorFromErrno(errno));
    }
    int client = ::accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && !do_not_wait) continue;
      return ChanFail(ChannelErrorFromErrno(errno));
    }
    message->handle_count = room;
    int result = ChanReceiveOnConnected(client, message, false);
    int error = t_channel_error;
    ::close(client);
    t_channel_error = error;
    // A client that left before its record was complete does not count as a message; a waiting
    // call goes on to the next one.
    if (result >= 0 || error != CHANNEL_ERROR_BROKEN_PIPE) return result;
    if (do_not_wait) return ChanFail(CHANNEL_ERROR_PIPE_LISTENING);
  }
}

// The kernel noted these credentials when the connection was set up, so they do not follow a later
// change of user in the peer. A failure sets no channel error; SendMessageOn supplies its own.
bool ChannelPeer(int handle, pid_t* pid, uid_t* uid) {
  ucred cred = {};
  socklen_t len = sizeof(cred);
  if (::getsockopt(handle, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  *pid = cred.pid;
  *uid = cred.uid;
  return true;
}

int CreateSharedMemory(uint64_t size) {
  // The largest size accepted is the last multiple of kSharedMemoryGranularity below 4 GiB.
  if (size == 0 || size % kSharedMemoryGranularity != 0 || size > 0xFFFFFFFFu) {
    return ChanFail(CHANNEL_ERROR_INVALID_PARAMETER);
  }
  int fd = ::memfd_create("vframes", MFD_CLOEXEC);
  if (fd < 0) return ChanFail(ChannelErrorFromErrno(errno));
  // A new memfd is empty and needs its length before use, as touching mapped pages past the end
  // raises SIGBUS.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    int e = errno;
    ::close(fd);
    return ChanFail(ChannelErrorFromErrno(e));
  }
  return fd;
}

// |address| counts only with kMapFixed, and the new mapping then replaces whatever lies there. If
// both kMapPrivate and kMapShared are given, private wins; with no protection bits the view is
// read-only.
void* MapSharedMemory(void* address, size_t length, int protection, int flags, int mapping,
                      uint64_t offset) {
  if ((flags & (kMapShared | kMapPrivate)) == 0 || length == 0 || mapping < 0) {
    ChanFail(CHANNEL_ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int prot = 0;
  if (protection & kMapRead) prot |= PROT_READ;
  if (protection & kMapWrite) prot |= PROT_WRITE;
  if (protection & kMapExecute) prot |= PROT_EXEC;
  if (prot == 0) prot = PROT_READ;
  int mflags = (flags & kMapPrivate) ? MAP_PRIVATE : MAP_SHARED;
  if (flags & kMapFixed) mflags |= MAP_FIXED;
  void* view = ::mmap((flags & kMapFixed) ? address : nullptr, length, prot, mflags, mapping,
                      static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    ChanFail(ChannelErrorFromErrno(errno));
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(ChanViewsLock());
  ChanViews()[view] = length;
  return view;
}

int UnmapSharedMemory(void* view) {
  size_t length;
  {
    std::lock_guard<std::mutex> lock(ChanViewsLock());
    auto it = ChanViews().find(view);
    if (it == ChanViews().end()) return ChanFail(CHANNEL_ERROR_INVALID_PARAMETER);
    length = it->second;
    // Forgotten before the unmap: once the address is free, another thread may map there and
    // record its own length, which a later erase would remove.
    ChanViews().erase(it);
  }
  if (::munmap(view, length) != 0) return ChanFail(ChannelErrorFromErrno(errno));
  return 0;
}

// A negative handle counts as closed already. Closing a listener leaves its socket file behind,
// for a later CreateListeningPipe of the same name to replace.
int CloseChannelHandle(int handle) {
  if (handle < 0) return 0;
  if (::close(handle) != 0) return ChanFail(ChannelErrorFromErrno(errno));
  return 0;
}

}  // namespace platform
