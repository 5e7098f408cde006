/*
 * Passes bytes through a transformation on their way from or to a wrapped stream, with the
 * direction fixed for the life of the object. When reading, buffer_ holds raw input waiting to be
 * transformed; when writing, it holds transformed output waiting for the stream. state_ moves from
 * processing through flushing to complete, or to an error that later calls repeat. A writer must
 * be closed for the transformation's final output to be produced, while a reader starts flushing
 * when the wrapped stream ends.
 */
#include "vesk/base/transformstreamadapter.h"

#include <cstring>

#include "vesk/base/logging.h"

namespace vesk_base {

TransformStreamAdapter::TransformStreamAdapter(StreamInterface* stream,
                                               StreamTransform* transform,
                                               bool direction_read)
    : StreamAdapterInterface(stream),
      transform_(transform),
      direction_read_(direction_read),
      state_(ST_PROCESSING),
      error_(0),
      len_(0) {}

TransformStreamAdapter::~TransformStreamAdapter() {
  // Close may still call the transformation to flush it, so it has to run before the delete.
  TransformStreamAdapter::Close();
  delete transform_;
}

// Loops until there is some output, an end, an error or a stream that blocks, since a
// transformation may take input for several rounds before it yields anything.
StreamResult TransformStreamAdapter::Read(void* buffer, size_t buffer_len,
                                          size_t* read, int* error) {
  if (!direction_read_) {
    return SR_EOS;
  }
  while (true) {
    if (state_ == ST_COMPLETE) {
      return SR_EOS;
    }
    if (state_ == ST_ERROR) {
      if (error) *error = error_;
      return SR_ERROR;
    }

    size_t subread = 0;
    // Remembers whether this pass could fetch input. If so, a pass without progress is harmless,
    // because the next one can bring more.
    const bool had_room = state_ == ST_PROCESSING && len_ < kBufferSize;
    if (had_room) {
      StreamResult result = StreamAdapterInterface::Read(
          buffer_ + len_, kBufferSize - len_, &subread, &error_);
      if (result == SR_BLOCK) {
        return SR_BLOCK;
      } else if (result == SR_ERROR) {
        state_ = ST_ERROR;
        continue;
      } else if (result == SR_EOS) {
        // The end of the input is not yet the end of the output: the transformation is now asked
        // for what it has held back.
        state_ = ST_FLUSHING;
      } else {
        len_ += subread;
      }
    }

    const State before = state_;
    size_t in_len = len_;
    size_t out_len = buffer_len;
    StreamResult result = transform_->Transform(
        buffer_, &in_len, buffer, &out_len, state_ == ST_FLUSHING);
    if (result == SR_EOS) {
      state_ = ST_COMPLETE;
    } else if (result == SR_ERROR) {
      error_ = kTransformError;
      state_ = ST_ERROR;
    } else if (out_len == 0 && state_ == ST_FLUSHING) {
      // While flushing no more input can come, so no output and no end would repeat forever.
      error_ = kTransformError;
      state_ = ST_ERROR;
    } else if (!had_room && in_len == 0 && out_len == 0 &&
               state_ == before) {
      // A full buffer and nothing moved: asking again would give the same
      // answer forever.
      if (buffer_len == 0) {
        if (read) *read = 0;
        return SR_SUCCESS;
      }
      LOG_F(LS_WARNING) << "transformation made no progress";
      error_ = kTransformError;
      state_ = ST_ERROR;
    }

    // Keeps the subtraction from wrapping around should the transformation claim more than it was
    // given.
    if (in_len > len_) in_len = len_;
    len_ -= in_len;
    memmove(buffer_, buffer_ + in_len, len_);

    // Output made in the same pass as an end or an error is handed over first. The next call then
    // reports the state.
    if (out_len > 0) {
      if (read) *read = out_len;
      return SR_SUCCESS;
    }
  }
}

StreamResult TransformStreamAdapter::Write(const void* data, size_t data_len,
                                           size_t* written, int* error) {
  if (direction_read_) {
    return SR_EOS;
  }
  size_t bytes_consumed = 0;
  while (true) {
    if (state_ == ST_COMPLETE) {
      return SR_EOS;
    }
    if (state_ == ST_ERROR) {
      if (error) *error = error_;
      return SR_ERROR;
    }

    const State before = state_;
    size_t in_len = 0;
    // With a full buffer the transformation is skipped for this pass, and the loop below makes
    // room first.
    if (len_ < kBufferSize) {
      in_len = data_len;
      size_t out_len = kBufferSize - len_;
      StreamResult result = transform_->Transform(
          data, &in_len, buffer_ + len_, &out_len, state_ == ST_FLUSHING);
      if (in_len > data_len) in_len = data_len;
      if (out_len > kBufferSize - len_) out_len = kBufferSize - len_;
      if (result == SR_EOS) {
        // There is no early exit here, so the last output still goes to the stream below.
        state_ = ST_COMPLETE;
      } else if (result == SR_ERROR) {
        error_ = kTransformError;
        state_ = ST_ERROR;
        continue;
      } else if (out_len == 0 && len_ == 0 && in_len == 0 &&
                 state_ == before) {
        // Nothing moved: asking again would give the same answer forever.
        if (state_ == ST_PROCESSING && data_len == 0) {
          if (written) *written = 0;
          return SR_SUCCESS;
        }
        LOG_F(LS_WARNING) << "transformation made no progress";
        error_ = kTransformError;
        state_ = ST_ERROR;
        continue;
      }
      bytes_consumed = in_len;
      len_ += out_len;
    }

    while (len_ > 0) {
      size_t subwritten = 0;
      StreamResult result =
          StreamAdapterInterface::Write(buffer_, len_, &subwritten, &error_);
      if (result == SR_BLOCK) {
        // Input the transformation has taken is reported as written, or the
        // caller would offer it again; the output waits in the buffer.
        if (bytes_consumed > 0) {
          if (written) *written = bytes_consumed;
          return SR_SUCCESS;
        }
        return SR_BLOCK;
      } else if (result == SR_ERROR) {
        // If input was taken in this call, the result is still success, and the next call returns
        // the error.
        state_ = ST_ERROR;
        break;
      } else if (result == SR_EOS) {
        state_ = ST_COMPLETE;
        break;
      }
      if (subwritten > len_) subwritten = len_;
      len_ -= subwritten;
      memmove(buffer_, buffer_ + subwritten, len_);
    }

    // When no input was taken, as in flushing, the loop goes round again. Writing out the buffer
    // may have made the room that was lacking.
    if (bytes_consumed > 0) {
      if (written) *written = bytes_consumed;
      return SR_SUCCESS;
    }
  }
}

void TransformStreamAdapter::Close() {
  if (stream() == nullptr) {  // detached: nothing to finish
    state_ = ST_COMPLETE;
    return;
  }
  // Only a writer still processing has output to finish. After an end or an error there is nothing
  // to flush, and a second Close finds the state complete.
  if (!direction_read_ && state_ == ST_PROCESSING) {
    state_ = ST_FLUSHING;
    do {
      int error = 0;
      StreamResult result = Write(nullptr, 0, nullptr, &error);
      if (result == SR_BLOCK) {
        LOG_F(LS_WARNING) << "final output not written: the stream blocked";
        break;
      }
      if (result == SR_ERROR) {
        LOG_F(LS_WARNING) << "final output not written: error " << error;
        break;
      }
    } while (state_ == ST_FLUSHING);
  }
  state_ = ST_COMPLETE;
  StreamAdapterInterface::Close();
}

// The wrapped stream could only count bytes before the transformation, which need not equal the
// number that comes out.
bool TransformStreamAdapter::GetAvailable(size_t* /*size*/) const {
  return false;
}

bool TransformStreamAdapter::ReserveSize(size_t /*size*/) { return true; }

}  // namespace vesk_base
