// A readable body of the "multipart" kind (RFC 2046): several part streams,
// each introduced by a boundary line and part headers, read as one stream.

#ifndef VESK_BASE_MULTIPARTSTREAM_H_
#define VESK_BASE_MULTIPARTSTREAM_H_

#include <cstddef>
#include <string>
#include <vector>

#include "vesk/base/signals.h"
#include "vesk/base/stream.h"

namespace vesk_base {

class MultipartStream : public StreamInterface, public sig::has_slots<> {
 public:
  // |type| is the multipart type, e.g. "multipart/form-data"; |boundary|
  // must not occur in any part.
  MultipartStream(const std::string& type, const std::string& boundary);
  ~MultipartStream() override;

  // |type| "; boundary=" |boundary|, for the Content-Type header.
  std::string GetContentType() const;

  // Adds a part holding |data|, introduced by the boundary line and the
  // Content-Disposition and Content-Type headers that are not empty. False
  // once EndParts has been called.
  bool AddPart(const std::string& data, const std::string& content_disposition,
               const std::string& content_type);
  // Adds the headers as above, then |data_stream| as the part's body. The
  // stream is taken over in every case: refused (after EndParts, or null),
  // it is deleted.
  bool AddPart(StreamInterface* data_stream,
               const std::string& content_disposition,
               const std::string& content_type);
  // Adds the closing boundary and makes the body readable (SE_OPEN | SE_READ
  // is signalled).
  void EndParts();

  // Bytes that AddPart with these values would add now; for a stream part
  // pass an empty |data| to get the header block alone.
  size_t GetPartSize(const std::string& data,
                     const std::string& content_disposition,
                     const std::string& content_type) const;
  // Bytes that EndParts would add now.
  size_t GetEndPartSize() const;

  // SS_OPENING until EndParts, SS_OPEN while parts remain, then SS_CLOSED.
  StreamState GetState() const override;
  // SR_BLOCK until EndParts.
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read,
                    int* error) override;
  // Always fails with error -1.
  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override;
  // Deletes every part.
  void Close() override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  // Sum over the parts; false when any part cannot tell.
  bool GetSize(size_t* size) const override;
  // Sum over the parts from the current one on; false until EndParts.
  bool GetAvailable(size_t* size) const override;
  bool GetWriteRemaining(size_t* size) const override;
  bool Flush() override;
  bool ReserveSize(size_t size) override;

 private:
  void OnEvent(StreamInterface* stream, int events, int error);

  std::string content_type_;
  std::string boundary_;
  std::vector<StreamInterface*> parts_;  // owned
  bool adding_;
  size_t current_;   // index of the part being read
  size_t position_;  // bytes read so far
};

}  // namespace vesk_base

#endif  // VESK_BASE_MULTIPARTSTREAM_H_
