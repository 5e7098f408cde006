#ifndef VESK_BASE_ASYNCWRITESTREAM_H_
#define VESK_BASE_ASYNCWRITESTREAM_H_

#include <atomic>
#include <memory>

#include "vesk/base/buffer.h"
#include "vesk/base/criticalsection.h"
#include "vesk/base/stream.h"

namespace vesk_base {

class Thread;

// Takes writes from any thread at once and performs them on |write_thread|.
// Flush, Close and destruction write what is still pending on the calling
// thread. The first failure of the real writes is kept: Flush then returns
// false, GetWriteResult reports it, and later writes fail with its error.
//
// The stream may be destroyed on any thread while the write thread is about
// to write for it: the write thread reaches the stream through a shared link
// that destruction cuts (waiting for a write in progress), never through a
// pointer to the stream in its queue. A subclass that overrides
// ClearBufferAndWrite must call Detach first thing in its own destructor.
class AsyncWriteStream : public StreamInterface {
 public:
  // Owns |stream| (may be null: the stream is then closed), not the thread.
  AsyncWriteStream(StreamInterface* stream, Thread* write_thread);
  ~AsyncWriteStream() override;

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                    int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override;
  void Close() override;
  bool GetPosition(size_t* position) const override;
  bool Flush() override;

  // SR_SUCCESS while every real write succeeded; else the result of the first
  // one that failed, with its error in |error| (may be null).
  StreamResult GetWriteResult(int* error) const;

  void OnMessage(Message* msg) override;

 protected:
  // Writes the pending bytes to the stream.
  virtual void ClearBufferAndWrite();
  // Stops the write thread from calling ClearBufferAndWrite, waiting for a
  // call in progress. Safe to call more than once.
  void Detach();

 private:
  class Dispatcher;
  struct Link;

  void PostWrite();

  std::shared_ptr<Link> link_;
  std::unique_ptr<StreamInterface> stream_;
  Thread* const write_thread_;
  std::atomic<StreamState> state_;
  Buffer buffer_;
  // Lock order: crit_stream_ before crit_buffer_.
  mutable CriticalSection crit_stream_;
  mutable CriticalSection crit_buffer_;
  // Guarded by crit_buffer_.
  StreamResult write_result_;
  int write_error_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_ASYNCWRITESTREAM_H_
