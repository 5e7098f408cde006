// The non-blocking byte-stream interface.
//
// Every call returns at once with success, "would block", end of stream or an
// error. Readiness changes arrive through SignalEvent, raised directly or
// posted (PostEvent) so that it is delivered on a chosen thread.

#ifndef VESK_BASE_STREAM_H_
#define VESK_BASE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"

namespace vesk_base {

class Thread;

enum StreamState { SS_CLOSED = 0, SS_OPENING = 1, SS_OPEN = 2 };

enum StreamResult { SR_ERROR = 0, SR_SUCCESS = 1, SR_BLOCK = 2, SR_EOS = 3 };

enum StreamEvent { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

// Payload of a posted stream event.
struct StreamEventData : public MessageData {
  StreamEventData(int ev, int er) : events(ev), error(er) {}
  int events;
  int error;
};

class StreamInterface : public MessageHandler {
 public:
  // Message id of posted events.
  static constexpr uint32_t MSG_POST_EVENT = 0xF1F1;

  ~StreamInterface() override;

  virtual StreamState GetState() const = 0;

  // |read| / |written| and |error| may be null. The error is set only on
  // SR_ERROR.
  virtual StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                            int* error) = 0;
  virtual StreamResult Write(const void* data, size_t data_len,
                             size_t* written, int* error) = 0;
  virtual void Close() = 0;

  // Direct access to a stream's internal buffers, where it has them.
  virtual const void* GetReadData(size_t* data_len);
  virtual void ConsumeReadData(size_t /*used*/) {}
  virtual void* GetWriteBuffer(size_t* buf_len);
  virtual void ConsumeWriteBuffer(size_t /*used*/) {}

  virtual bool SetPosition(size_t position);
  virtual bool GetPosition(size_t* position) const;
  virtual bool GetSize(size_t* size) const;
  virtual bool GetAvailable(size_t* size) const;
  virtual bool GetWriteRemaining(size_t* size) const;
  virtual bool Flush();
  virtual bool ReserveSize(size_t size);

  // Posts |events| / |err| to |thread|'s queue; SignalEvent is then emitted
  // on that thread. Undelivered events are dropped when the stream dies.
  void PostEvent(Thread* thread, int events, int err);
  // The same to the calling thread's queue.
  void PostEvent(int events, int err);

  // Write until all is written or a result other than SR_SUCCESS comes; the
  // count written so far is stored either way.
  StreamResult WriteAll(const void* data, size_t data_len, size_t* written,
                        int* error);
  // Read until the buffer is full or a result other than SR_SUCCESS comes.
  StreamResult ReadAll(void* buffer, size_t buffer_len, size_t* read,
                       int* error);
  // One line without its line feed; SR_SUCCESS when it is not empty.
  StreamResult ReadLine(std::string* line);

  // (stream, events, error)
  sig::signal3<StreamInterface*, int, int> SignalEvent;

  void OnMessage(Message* msg) override;

 protected:
  StreamInterface() = default;
};

// Forwards every operation to a wrapped stream and re-emits its events as its
// own.
class StreamAdapterInterface : public StreamInterface,
                               public sig::has_slots<> {
 public:
  explicit StreamAdapterInterface(StreamInterface* stream, bool owned = true);
  ~StreamAdapterInterface() override;

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                    int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override;
  void Close() override;

  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetAvailable(size_t* size) const override;
  bool GetWriteRemaining(size_t* size) const override;
  bool Flush() override;
  bool ReserveSize(size_t size) override;

  // Unsubscribes and hands the wrapped stream back without deleting it; the
  // adapter then wraps nothing and may only be destroyed.
  StreamInterface* Detach();

 protected:
  virtual void OnStreamEvent(StreamInterface* stream, int events, int err);

  StreamInterface* stream() const { return stream_; }

 private:
  StreamInterface* stream_;
  bool owned_;
};

// Copies from |source| to |sink| through |buffer| until the source ends.
// |data_len| (may be null) carries bytes already in the buffer from an
// earlier call that stopped, and receives the unwritten count when this one
// stops on a result other than SR_SUCCESS; those bytes are then at the start
// of the buffer.
StreamResult Flow(StreamInterface* source, char* buffer, size_t buffer_len,
                  StreamInterface* sink, size_t* data_len = nullptr);

}  // namespace vesk_base

#endif  // VESK_BASE_STREAM_H_
