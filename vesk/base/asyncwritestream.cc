#include "vesk/base/asyncwritestream.h"

#include <mutex>

#include "vesk/base/thread.h"

namespace vesk_base {

// What a queued write message refers to. It lives as long as the stream or
// as any message still queued for it, whichever is longer.
struct AsyncWriteStream::Link {
  explicit Link(AsyncWriteStream* s) : stream(s) {}
  std::mutex mutex;
  AsyncWriteStream* stream;  // null once the stream is gone; under mutex
};

// Receives the write messages of every AsyncWriteStream. It is never
// destroyed, so a message taken out of a queue always has a live handler.
class AsyncWriteStream::Dispatcher : public MessageHandler {
 public:
  struct Data : public MessageData {
    explicit Data(std::shared_ptr<Link> l) : link(std::move(l)) {}
    std::shared_ptr<Link> link;
  };

  static Dispatcher* Instance() {
    static Dispatcher* const instance = new Dispatcher;
    return instance;
  }

  void OnMessage(Message* msg) override {
    std::unique_ptr<MessageData> data(msg->data);
    msg->data = nullptr;
    if (!data)
      return;
    Link* link = static_cast<Data*>(data.get())->link.get();
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->stream)
      link->stream->ClearBufferAndWrite();
  }
};

AsyncWriteStream::AsyncWriteStream(StreamInterface* stream,
                                   Thread* write_thread)
    : link_(std::make_shared<Link>(this)),
      stream_(stream),
      write_thread_(write_thread),
      state_(stream ? stream->GetState() : SS_CLOSED),
      write_result_(SR_SUCCESS),
      write_error_(0) {}

AsyncWriteStream::~AsyncWriteStream() {
  Detach();
  ClearBufferAndWrite();
  CritScope cs(&crit_stream_);
  stream_.reset();
}

void AsyncWriteStream::Detach() {
  std::lock_guard<std::mutex> lock(link_->mutex);
  link_->stream = nullptr;
}

StreamState AsyncWriteStream::GetState() const { return state_; }

StreamResult AsyncWriteStream::Read(void* buffer, size_t buffer_len,
                                    size_t* read, int* error) {
  CritScope cs(&crit_stream_);
  if (!stream_)
    return SR_EOS;
  return stream_->Read(buffer, buffer_len, read, error);
}

StreamResult AsyncWriteStream::Write(const void* data, size_t data_len,
                                     size_t* written, int* error) {
  if (state_ == SS_CLOSED)
    return SR_ERROR;
  bool was_empty;
  {
    CritScope cs(&crit_buffer_);
    // Once a real write has failed, later bytes would be lost as well: say
    // so instead of taking them.
    if (write_result_ != SR_SUCCESS) {
      if (error)
        *error = write_error_;
      return SR_ERROR;
    }
    was_empty = buffer_.length() == 0;
    buffer_.AppendData(data, data_len);
  }
  if (was_empty && data_len > 0)
    PostWrite();
  if (written)
    *written = data_len;
  return SR_SUCCESS;
}

void AsyncWriteStream::PostWrite() {
  if (write_thread_)
    write_thread_->Post(Dispatcher::Instance(), 0, new Dispatcher::Data(link_));
}

void AsyncWriteStream::Close() {
  if (state_ == SS_CLOSED)
    return;
  // Write messages still queued find nothing left to write.
  ClearBufferAndWrite();
  CritScope cs(&crit_stream_);
  if (stream_)
    stream_->Close();
  state_ = SS_CLOSED;
}

bool AsyncWriteStream::GetPosition(size_t* position) const {
  CritScope cs(&crit_stream_);
  if (!stream_)
    return false;
  return stream_->GetPosition(position);
}

bool AsyncWriteStream::Flush() {
  if (state_ == SS_CLOSED)
    return false;
  ClearBufferAndWrite();
  CritScope cs(&crit_stream_);
  // Not only the stream's own flush: after a write that failed on the write
  // thread, that would report bytes as stored that were lost.
  if (GetWriteResult(nullptr) != SR_SUCCESS)
    return false;
  return stream_ && stream_->Flush();
}

StreamResult AsyncWriteStream::GetWriteResult(int* error) const {
  CritScope cs(&crit_buffer_);
  if (error)
    *error = write_error_;
  return write_result_;
}

void AsyncWriteStream::OnMessage(Message* msg) {
  if (msg->id == 0) {
    ClearBufferAndWrite();
    return;
  }
  StreamInterface::OnMessage(msg);
}

void AsyncWriteStream::ClearBufferAndWrite() {
  // The stream lock is taken before the bytes are: a concurrent Flush and the
  // write thread then write the batches in the order they were taken.
  CritScope cs_stream(&crit_stream_);
  Buffer to_write;
  {
    CritScope cs_buffer(&crit_buffer_);
    buffer_.TransferTo(&to_write);
  }
  if (to_write.length() == 0)
    return;
  int error = 0;
  StreamResult result = stream_
      ? stream_->WriteAll(to_write.data(), to_write.length(), nullptr, &error)
      : SR_EOS;
  if (result != SR_SUCCESS) {
    CritScope cs_buffer(&crit_buffer_);
    if (write_result_ == SR_SUCCESS) {
      write_result_ = result;
      write_error_ = error;
    }
  }
}

}  // namespace vesk_base
