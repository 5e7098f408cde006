// The machine's cameras as the PipeWire graph holds them: a client of the
// PipeWire daemon (libpipewire-0.3) that watches the registry for nodes of
// the class Video/Source (where desktops put their webcams), reads each
// one's enumerated formats, tells through an event descriptor when the
// list changes, and captures a node's frames with a stream in one of its
// formats. The client runs its own loop thread; nothing that reaches it
// from the daemon waits on the callers, and every wait of a caller on the
// daemon is bounded.
//
// The daemon is the one of the environment (PIPEWIRE_REMOTE, else
// pipewire-0 in XDG_RUNTIME_DIR) or a socket path given. When it refuses
// the connection or goes away, the client says so in one line, the list is
// empty, running captures end as lost, and it tries again every two
// seconds.
#ifndef PLATFORM_PIPEWIRE_PWGRAPH_H_
#define PLATFORM_PIPEWIRE_PWGRAPH_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pipewire/pwformat.h"

namespace platform {

struct PwCameraNode {
  uint32_t id = 0;      // the node's global id
  uint32_t serial = 0;  // its object.serial
  std::string name;     // node.name, else the serial in text
  std::string description;  // node.description, else node.nick, else the name
  std::vector<PwVideoFormat> formats;
};

// A frame as a capture delivers it.
struct PwFrame {
  PwVideoFormat format;        // the negotiated one
  std::vector<uint8_t> bytes;  // its compact picture (PwCompactFrame)
  int64_t capture_ns = 0;      // CLOCK_MONOTONIC
  uint64_t sequence = 0;       // frames the stream took before it
};

class PwGraph;

// The frames of one node in one format, from a stream of the graph's
// client. Lost for good when the node goes away or fails, the daemon goes,
// the stream fails, or no frame came in the first five seconds (no format
// agreed, or one agreed and then refused); a frame that
// does not hold the negotiated picture is dropped and counted (its first
// one said in a line). Destroyed by its owner, on any thread.
class PwCapture {
 public:
  ~PwCapture();
  PwCapture(const PwCapture&) = delete;
  PwCapture& operator=(const PwCapture&) = delete;

  enum class Wait { kFrame, kTimeout, kLost };
  // The newest frame not yet taken (older ones are dropped and counted),
  // waiting at most |timeout_ms| for one.
  Wait Next(PwFrame* frame, int timeout_ms);
  bool Lost() const;
  std::string LostReason() const;
  const PwVideoFormat& Format() const { return format_; }
  const std::string& Camera() const { return camera_; }
  // Frames taken from the graph, frames not taken because a newer came,
  // frames refused.
  uint64_t Frames() const;
  uint64_t Skipped() const;
  uint64_t Refused() const;

  // The graph client's side, on its loop thread (or under its loop lock).
  struct Stream;
  void MarkLost(const std::string& reason);
  uint32_t NodeId() const { return node_id_; }
  void DropStream();
  void Agreed();
  void Process(Stream* stream);

 private:
  friend class PwGraph;
  PwCapture(PwGraph* graph, const std::string& camera, const PwVideoFormat& format);

  PwGraph* graph_;
  const std::string camera_;
  const PwVideoFormat format_;
  uint32_t node_id_ = 0;
  std::unique_ptr<Stream> stream_;  // touched under the graph's loop lock
  int64_t started_ns_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool negotiated_ = false;
  bool have_frame_ = false;
  PwFrame frame_;
  std::vector<uint8_t> spare_;
  bool lost_ = false;
  std::string lost_reason_;
  uint64_t frames_ = 0;
  uint64_t skipped_ = 0;
  uint64_t refused_ = 0;
};

class PwGraph {
 public:
  // |remote|: the daemon's socket path; "" for the environment's. Connects
  // at once; Connected and the first line tell whether a daemon answered.
  explicit PwGraph(const std::string& remote = "");
  ~PwGraph();
  PwGraph(const PwGraph&) = delete;
  PwGraph& operator=(const PwGraph&) = delete;

  bool Connected() const;
  // Why the last connection failed or ended; "" while connected.
  std::string Problem() const;
  // The socket asked for: the path given, or "the environment's".
  std::string Where() const;

  // The Video/Source nodes with at least one format this layer takes. Right
  // after a connection it waits (at most two seconds) for the graph's nodes
  // and their formats.
  std::vector<PwCameraNode> Cameras();
  // An event descriptor, readable when the camera list changed or the
  // daemon came or went; the reader drains it (8 bytes).
  int ChangeFd() const { return change_fd_; }

  // A capture of the camera named |name| (PwCameraNode::name) in |format|,
  // one of those it lists (the rate may differ: the node's own is taken).
  // Null with |*why| when there is no such camera or format, or no daemon.
  std::unique_ptr<PwCapture> Capture(const std::string& name, const PwVideoFormat& format,
                                     std::string* why);

  // The process's one graph client on the environment's daemon, made on
  // first use. Tests replace it with one on |remote|, or drop it (the next
  // use makes one anew); the old one must have no capture left.
  static PwGraph& Process();
  static void ResetProcessForTesting(const std::string& remote);
  static void DropProcessForTesting();

  struct Impl;

 private:
  friend class PwCapture;
  std::unique_ptr<Impl> impl_;
  int change_fd_ = -1;
};

}  // namespace platform

#endif  // PLATFORM_PIPEWIRE_PWGRAPH_H_
