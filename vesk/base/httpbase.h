// One HTTP/1.x message at a time over a connection stream: an incremental
// parser of the received bytes, and the driver that sends or receives a whole
// message held in an HttpData record.

#ifndef VESK_BASE_HTTPBASE_H_
#define VESK_BASE_HTTPBASE_H_

#include <cstddef>
#include <cstdint>

#include "vesk/base/httpcommon.h"
#include "vesk/base/signals.h"
#include "vesk/base/stream.h"

namespace vesk_base {

// Incremental parser of one message: start line, headers, then a body of a
// known length, a body that runs until the connection ends, or a chunked
// body with trailers. What it finds is handed to the Process* operations.
class HttpParser {
 public:
  enum ProcessResult {
    PR_CONTINUE = 0,  // everything offered was taken (or more is needed)
    PR_BLOCK = 1,     // the consumer cannot take more now
    PR_COMPLETE = 2,  // message finished or failed; the error tells which
  };

  // The body runs until the connection ends. Announced sizes at or above
  // this value are refused, so a size can never be mistaken for it.
  static constexpr uint32_t SIZE_UNKNOWN = 0xFFFFFFFFu;

  HttpParser();
  virtual ~HttpParser();

  void reset();

  // Consumes what it can from the start of |buffer|; |processed| receives
  // the count taken. |error| is HE_NONE unless the result is a failed
  // PR_COMPLETE.
  ProcessResult Process(const char* buffer, size_t len, size_t* processed,
                        HttpError* error);

  // Ends the message once: calls OnComplete(error) unless already complete.
  void complete(HttpError error);

  // True only inside a body delimited by the end of the connection.
  bool is_valid_end_of_input() const;

 protected:
  enum State {
    ST_LEADER = 0,     // waiting for the start line
    ST_HEADERS = 1,
    ST_CHUNKSIZE = 2,
    ST_CHUNKTERM = 3,  // the empty line after a chunk's data
    ST_TRAILERS = 4,
    ST_DATA = 5,
    ST_COMPLETE = 6,
  };

  ProcessResult ProcessLine(const char* line, size_t len, HttpError* error);

  virtual ProcessResult ProcessLeader(const char* line, size_t len,
                                      HttpError* error) = 0;
  virtual ProcessResult ProcessHeader(const char* name, size_t nlen,
                                      const char* value, size_t vlen,
                                      HttpError* error) = 0;
  // |data_size| may be changed (for example to 0 when no body follows).
  virtual ProcessResult ProcessHeaderComplete(bool chunked,
                                              uint32_t& data_size,
                                              HttpError* error) = 0;
  virtual ProcessResult ProcessData(const char* data, size_t len,
                                    size_t& read, HttpError* error) = 0;
  virtual void OnComplete(HttpError error) = 0;

  State state() const { return state_; }
  bool chunked() const { return chunked_; }
  uint32_t data_size() const { return data_size_; }

 private:
  State state_;
  bool chunked_;
  uint32_t data_size_;  // still expected in the body or chunk
};

enum HttpMode {
  HM_NONE = 0,
  HM_CONNECT = 1,  // waiting for the stream to open
  HM_RECV = 2,
  HM_SEND = 3,
};

// Implemented by the owner of an HttpBase.
class IHttpNotify {
 public:
  virtual ~IHttpNotify() {}
  // The headers of a received message are in; a non-HE_NONE result ends
  // the transfer with that error. |data_size| may be changed.
  virtual HttpError onHttpHeaderComplete(bool chunked,
                                         uint32_t& data_size) = 0;
  virtual void onHttpComplete(HttpMode mode, HttpError error) = 0;
  // The stream closed while no transfer was in progress.
  virtual void onHttpClosed(HttpError error) = 0;
};

// Sends or receives one message over an attached stream. The stream, the
// message and the receiver are not owned. The receiver may start the next
// transfer from inside onHttpComplete.
class HttpBase : private HttpParser, public sig::has_slots<> {
 public:
  static constexpr size_t kBufferSize = 32768;

  HttpBase();
  ~HttpBase() override;

  void notify(IHttpNotify* notify) { notify_ = notify; }

  // Refused while a transfer is in progress, when a stream is already
  // attached, or for null.
  bool attach(StreamInterface* stream);
  StreamInterface* stream() { return http_stream_; }
  // Null while a transfer is in progress; otherwise the stream, forgotten.
  StreamInterface* detach();
  // A stream is attached and open.
  bool isConnected() const;

  // Both are ignored unless no transfer is in progress. |data| must be an
  // HttpRequestData or an HttpResponseData.
  void send(HttpData* data);
  void recv(HttpData* data);
  // Closes the stream and ends a transfer in progress with |error|.
  void abort(HttpError error);

  HttpMode mode() const { return mode_; }

  // When set, received body bytes are counted and dropped.
  void set_ignore_data(bool ignore) { ignore_data_ = ignore; }
  bool ignore_data() const { return ignore_data_; }

 protected:
  // Packs headers and document bytes into the buffer before each write.
  void flush_data();
  // Reads and parses, at most 21 passes per call.
  void DoReceiveLoop();
  void do_complete(HttpError error = HE_NONE);

  void OnHttpStreamEvent(StreamInterface* stream, int events, int error);
  void OnDocumentEvent(StreamInterface* stream, int events, int error);

  // Closes the stream and translates the close error into an HttpError.
  HttpError HandleStreamClose(int error);

  // HttpParser
  ProcessResult ProcessLeader(const char* line, size_t len,
                              HttpError* error) override;
  ProcessResult ProcessHeader(const char* name, size_t nlen,
                              const char* value, size_t vlen,
                              HttpError* error) override;
  ProcessResult ProcessHeaderComplete(bool chunked, uint32_t& data_size,
                                      HttpError* error) override;
  ProcessResult ProcessData(const char* data, size_t len, size_t& read,
                            HttpError* error) override;
  void OnComplete(HttpError error) override;

 private:
  // Queues headers from |header_|; true when the buffer must be written
  // before more can go in.
  bool queue_headers();

  HttpMode mode_;
  HttpData* data_;
  IHttpNotify* notify_;
  StreamInterface* http_stream_;
  char buffer_[kBufferSize];
  size_t len_;
  bool ignore_data_;
  bool chunk_data_;
  HttpData::const_iterator header_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_HTTPBASE_H_
