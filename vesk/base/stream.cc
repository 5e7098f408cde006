/*
 * Builds the common stream behaviour on top of the Read and Write that a concrete stream supplies.
 * WriteAll, ReadAll and ReadLine repeat those calls until they are done or a result other than
 * SR_SUCCESS stops them. Posted events travel through a thread's queue as a heap-allocated
 * StreamEventData and come back through OnMessage, which raises SignalEvent. The adapter passes
 * calls inward to its wrapped stream and events outward under its own identity. Flow joins two
 * streams by filling and draining one buffer in turn, and can be resumed after a stop if the
 * caller keeps the buffer and the count.
 */
#include "vesk/base/stream.h"

#include <cstring>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"

namespace vesk_base {

StreamInterface::~StreamInterface() = default;

// Null means that the stream offers no direct buffer. The length is left unset, so callers must
// test the pointer before using it.
const void* StreamInterface::GetReadData(size_t* /*data_len*/) {
  return nullptr;
}

void* StreamInterface::GetWriteBuffer(size_t* /*buf_len*/) { return nullptr; }

bool StreamInterface::SetPosition(size_t /*position*/) { return false; }
bool StreamInterface::GetPosition(size_t* /*position*/) const { return false; }
bool StreamInterface::GetSize(size_t* /*size*/) const { return false; }
bool StreamInterface::GetAvailable(size_t* /*size*/) const { return false; }
bool StreamInterface::GetWriteRemaining(size_t* /*size*/) const {
  return false;
}
bool StreamInterface::Flush() { return false; }
// Succeeds by default, unlike the queries above, so a stream that has no use for the size need not
// override it.
bool StreamInterface::ReserveSize(size_t /*size*/) { return true; }

void StreamInterface::PostEvent(Thread* thread, int events, int err) {
  if (thread == nullptr) {
    LOG(LS_WARNING) << "Stream event " << events
                    << " dropped: no thread to post it to";
    return;
  }
  // The message carries the payload from here on; OnMessage frees it on delivery.
  thread->Post(this, MSG_POST_EVENT, new StreamEventData(events, err));
}

void StreamInterface::PostEvent(int events, int err) {
  PostEvent(Thread::Current(), events, err);
}

void StreamInterface::OnMessage(Message* msg) {
  if (msg->id != MSG_POST_EVENT) return;
  StreamEventData* pe = static_cast<StreamEventData*>(msg->data);
  // Cleared so that the message does not keep a pointer to the payload deleted below. Both values
  // are copied out first because the emission comes after the delete.
  msg->data = nullptr;
  const int events = pe->events;
  const int error = pe->error;
  delete pe;
  // Emitted last: a slot may delete this stream.
  SignalEvent(this, events, error);
}

StreamResult StreamInterface::WriteAll(const void* data, size_t data_len,
                                       size_t* written, int* error) {
  StreamResult result = SR_SUCCESS;
  size_t total_written = 0;
  const char* bytes = static_cast<const char*>(data);
  while (total_written < data_len) {
    size_t current_written = 0;
    // Offers only the remainder: if the first call takes 4 of 11 bytes, the next one offers 7 from
    // offset 4.
    result = Write(bytes + total_written, data_len - total_written,
                   &current_written, error);
    if (result != SR_SUCCESS) break;
    total_written += current_written;
  }
  if (written) *written = total_written;
  return result;
}

StreamResult StreamInterface::ReadAll(void* buffer, size_t buffer_len,
                                      size_t* read, int* error) {
  StreamResult result = SR_SUCCESS;
  size_t total_read = 0;
  char* bytes = static_cast<char*>(buffer);
  while (total_read < buffer_len) {
    size_t current_read = 0;
    result = Read(bytes + total_read, buffer_len - total_read, &current_read,
                  error);
    // A source that ends early gives SR_EOS even when bytes were stored, so callers need the count
    // as well as the result.
    if (result != SR_SUCCESS) break;
    total_read += current_read;
  }
  if (read) *read = total_read;
  return result;
}

StreamResult StreamInterface::ReadLine(std::string* line) {
  line->clear();
  StreamResult result = SR_SUCCESS;
  while (true) {
    char ch;
    // One byte per call, so nothing beyond the line feed is taken from the stream.
    result = Read(&ch, sizeof(ch), nullptr, nullptr);
    if (result != SR_SUCCESS) break;
    if (ch == '\n') break;
    line->push_back(ch);
  }
  // Text gathered before a block, an error or the end outweighs that result. SR_EOS therefore
  // comes through only when nothing was read, while an empty line that ended in a line feed
  // already holds SR_SUCCESS.
  if (!line->empty()) result = SR_SUCCESS;
  return result;
}

StreamAdapterInterface::StreamAdapterInterface(StreamInterface* stream,
                                               bool owned)
    : stream_(stream), owned_(owned) {
  if (stream_) {
    stream_->SignalEvent.connect(this,
                                 &StreamAdapterInterface::OnStreamEvent);
  }
}

StreamAdapterInterface::~StreamAdapterInterface() {
  // After Detach the pointer is null and the delete does nothing, so a stream that was handed back
  // survives even an owning adapter.
  if (owned_) delete stream_;
}

StreamState StreamAdapterInterface::GetState() const {
  return stream_->GetState();
}

StreamResult StreamAdapterInterface::Read(void* buffer, size_t buffer_len,
                                          size_t* read, int* error) {
  return stream_->Read(buffer, buffer_len, read, error);
}

StreamResult StreamAdapterInterface::Write(const void* data, size_t data_len,
                                           size_t* written, int* error) {
  return stream_->Write(data, data_len, written, error);
}

void StreamAdapterInterface::Close() { stream_->Close(); }

bool StreamAdapterInterface::SetPosition(size_t position) {
  return stream_->SetPosition(position);
}

bool StreamAdapterInterface::GetPosition(size_t* position) const {
  return stream_->GetPosition(position);
}

bool StreamAdapterInterface::GetSize(size_t* size) const {
  return stream_->GetSize(size);
}

bool StreamAdapterInterface::GetAvailable(size_t* size) const {
  return stream_->GetAvailable(size);
}

bool StreamAdapterInterface::GetWriteRemaining(size_t* size) const {
  return stream_->GetWriteRemaining(size);
}

bool StreamAdapterInterface::Flush() { return stream_->Flush(); }

bool StreamAdapterInterface::ReserveSize(size_t size) {
  return stream_->ReserveSize(size);
}

// The caller becomes responsible for the returned stream, whatever |owned_| says.
StreamInterface* StreamAdapterInterface::Detach() {
  StreamInterface* stream = stream_;
  if (stream) stream->SignalEvent.disconnect(this);
  stream_ = nullptr;
  return stream;
}

// Replaces the sender: listeners of the adapter see the adapter, not the wrapped stream.
void StreamAdapterInterface::OnStreamEvent(StreamInterface* /*stream*/,
                                           int events, int err) {
  SignalEvent(this, events, err);
}

StreamResult Flow(StreamInterface* source, char* buffer, size_t buffer_len,
                  StreamInterface* sink, size_t* data_len /* = nullptr */) {
  size_t read_pos = data_len ? *data_len : 0;
  // Bytes kept from an earlier call can never exceed the buffer; a larger
  // count given back would be drained from beyond the buffer's end.
  if (read_pos > buffer_len) read_pos = buffer_len;

  bool end_of_stream = false;
  do {
    // Fill the buffer.
    while (!end_of_stream && read_pos < buffer_len) {
      size_t count = 0;
      StreamResult result = source->Read(buffer + read_pos,
                                         buffer_len - read_pos, &count,
                                         nullptr);
      if (result == SR_EOS) {
        // Not returned at once, because bytes gathered before the end still have to be drained.
        end_of_stream = true;
      } else if (result != SR_SUCCESS) {
        // Nothing is drained on this path. The bytes gathered so far stay at the start of the
        // buffer, and the next call goes on filling behind them.
        if (data_len) *data_len = read_pos;
        return result;
      } else {
        read_pos += count;
      }
    }

    // Drain it.
    size_t write_pos = 0;
    while (write_pos < read_pos) {
      size_t count = 0;
      StreamResult result = sink->Write(buffer + write_pos,
                                        read_pos - write_pos, &count, nullptr);
      if (result != SR_SUCCESS) {
        const size_t left = read_pos - write_pos;
        // Moves the rest to the front, where the next call expects kept bytes. With 6 bytes
        // buffered and 4 written, 2 move to offset 0 and the count becomes 2. The ranges may
        // overlap, hence memmove.
        if (write_pos > 0) std::memmove(buffer, buffer + write_pos, left);
        if (data_len) *data_len = left;
        return result;
      }
      write_pos += count;
    }

    read_pos = 0;
  } while (!end_of_stream);

  if (data_len) *data_len = 0;
  return SR_SUCCESS;
}

}  // namespace vesk_base
