// Descriptions of the media contents of a session: the common part that every
// channel reads (RTCP multiplexing, bandwidth, SRTP crypto parameters, RTP
// header extensions, streams, direction) and the codec lists of the audio,
// video and data kinds.

#ifndef VESK_SESSION_PHONE_MEDIACONTENTDESCRIPTION_H_
#define VESK_SESSION_PHONE_MEDIACONTENTDESCRIPTION_H_

#include <string>
#include <vector>

#include "vesk/p2p/base/sessiondescription.h"
#include "vesk/session/phone/codec.h"
#include "vesk/session/phone/streamparams.h"

namespace phone {

// The application type of media contents.
extern const char kNsJingleRtp[];  // "urn:xmpp:jingle:apps:rtp:1"

// Tells the kinds apart through type(), so code holding the common base can choose the matching
// subclass to cast to.
enum MediaType : int {
  MEDIA_TYPE_AUDIO = 0,
  MEDIA_TYPE_VIDEO = 1,
  MEDIA_TYPE_DATA = 2,
};

// The values combine as bits: 1 for sending and 2 for receiving, so MD_SENDRECV is 1 | 2 = 3 and
// MD_INACTIVE has neither. Renumbering would break that.
enum MediaContentDirection {
  MD_INACTIVE = 0,
  MD_SENDONLY = 1,
  MD_RECVONLY = 2,
  MD_SENDRECV = 3,
};

// SRTP keying of one crypto offer.
struct CryptoParams {
  CryptoParams() = default;
  CryptoParams(int tag, const std::string& cipher_suite,
               const std::string& key_params, const std::string& session_params)
      : tag(tag),
        cipher_suite(cipher_suite),
        key_params(key_params),
        session_params(session_params) {}

  int tag = 0;
  std::string cipher_suite;
  std::string key_params;  // holds the master key: never logged
  std::string session_params;
};

// Pairs an extension's uri with the id that stands for it in RTP packets.
struct RtpHeaderExtension {
  RtpHeaderExtension() = default;
  RtpHeaderExtension(const std::string& uri, int id) : uri(uri), id(id) {}

  std::string uri;
  int id = 0;
};

// Bandwidth that lets the engine decide.
const int kAutoBandwidth = -1;

// Holds what the audio, video and data kinds share. The setters store values as given, without
// checks, and the fields do not affect one another, apart from the header extension list and its
// flag. A field added here is carried along by the subclasses' Copy(), which use the implicit copy
// constructor.
class MediaContentDescription : public p2p::ContentDescription {
 public:
  // Narrows the return type, so a copy made through this class needs no cast. The subclasses
  // return a new object that the caller must delete.
  MediaContentDescription* Copy() const override = 0;
  virtual MediaType type() const = 0;
  // False while the codec list is empty, so it does not tell an empty list that was given from one
  // never set.
  virtual bool has_codecs() const = 0;

  bool rtcp_mux() const { return rtcp_mux_; }
  void set_rtcp_mux(bool mux) { rtcp_mux_ = mux; }

  // Bits per second; kAutoBandwidth lets the engine decide.
  int bandwidth() const { return bandwidth_; }
  void set_bandwidth(int bandwidth) { bandwidth_ = bandwidth; }

  const std::vector<CryptoParams>& cryptos() const { return cryptos_; }
  // Appends in call order and does not look for an entry with the same tag.
  void AddCrypto(const CryptoParams& params) { cryptos_.push_back(params); }
  bool crypto_required() const { return crypto_required_; }
  // Independent of the list: requiring crypto adds no parameters, and adding parameters does not
  // make crypto required.
  void set_crypto_required(bool required) { crypto_required_ = required; }

  const std::vector<RtpHeaderExtension>& rtp_header_extensions() const {
    return rtp_header_extensions_;
  }
  // Replaces the whole list, where AddRtpHeaderExtension() appends to it. Both also raise the
  // flag, so a reader can tell a list that was given from one never mentioned.
  void set_rtp_header_extensions(
      const std::vector<RtpHeaderExtension>& extensions) {
    rtp_header_extensions_ = extensions;
    rtp_header_extensions_set_ = true;
  }
  void AddRtpHeaderExtension(const RtpHeaderExtension& extension) {
    rtp_header_extensions_.push_back(extension);
    rtp_header_extensions_set_ = true;
  }
  // Leaves an empty list that counts as given. A new description has an empty list and a false
  // flag; after this call the list is still empty but the flag is true.
  void ClearRtpHeaderExtensions() {
    rtp_header_extensions_.clear();
    rtp_header_extensions_set_ = true;
  }
  // Whether the signalling gave the list, even an empty one.
  bool rtp_header_extensions_set() const { return rtp_header_extensions_set_; }

  bool multistream() const { return multistream_; }
  void set_multistream(bool multistream) { multistream_ = multistream; }

  const StreamParamsVec& streams() const { return streams_; }
  // Edits through this reference change the description itself, and the reference is valid only as
  // long as the description lives.
  StreamParamsVec& mutable_streams() { return streams_; }
  void AddStream(const StreamParams& stream) { streams_.push_back(stream); }
  // For a peer that signals just an SSRC: wraps it in a StreamParams so that readers find it in
  // streams() like any other.
  void AddLegacyStream(uint32_t ssrc) {
    streams_.push_back(StreamParams::CreateLegacy(ssrc));
  }

  bool conference_mode() const { return conference_mode_; }
  void set_conference_mode(bool enable) { conference_mode_ = enable; }

  bool partial() const { return partial_; }
  void set_partial(bool partial) { partial_ = partial; }

  MediaContentDirection direction() const { return direction_; }
  void set_direction(MediaContentDirection direction) {
    direction_ = direction;
  }

 private:
  bool rtcp_mux_ = false;
  int bandwidth_ = kAutoBandwidth;
  std::vector<CryptoParams> cryptos_;
  bool crypto_required_ = false;
  std::vector<RtpHeaderExtension> rtp_header_extensions_;
  // Raised by each method that changes the list and never lowered again, so only a new
  // description, or a copy of one, has it false.
  bool rtp_header_extensions_set_ = false;
  bool multistream_ = false;
  StreamParamsVec streams_;
  bool conference_mode_ = false;
  bool partial_ = false;
  // A description counts as two-way until a direction is set.
  MediaContentDirection direction_ = MD_SENDRECV;
};

// The common part with a codec list of one kind.
template <class C>
class MediaContentDescriptionImpl : public MediaContentDescription {
 public:
  // Lets templates written over a description type name its codec type.
  typedef C CodecType;

  const std::vector<C>& codecs() const { return codecs_; }
  // Replaces the list, while AddCodec() appends; both keep the order given.
  void set_codecs(const std::vector<C>& codecs) { codecs_ = codecs; }
  void AddCodec(const C& codec) { codecs_.push_back(codec); }
  bool has_codecs() const override { return !codecs_.empty(); }

 private:
  std::vector<C> codecs_;
};

class AudioContentDescription : public MediaContentDescriptionImpl<AudioCodec> {
 public:
  // The implicit copy constructor copies the base classes' fields too, so the result shares no
  // list with the original.
  AudioContentDescription* Copy() const override {
    return new AudioContentDescription(*this);
  }
  MediaType type() const override { return MEDIA_TYPE_AUDIO; }

  // Asks the voice channel for an automatic gain control offset of -10 dB.
  bool agc_minus_10db() const { return agc_minus_10db_; }
  void set_agc_minus_10db(bool enable) { agc_minus_10db_ = enable; }

  const std::string& lang() const { return lang_; }
  void set_lang(const std::string& lang) { lang_ = lang; }

 private:
  bool agc_minus_10db_ = false;
  // Empty until a language is set.
  std::string lang_;
};

class VideoContentDescription : public MediaContentDescriptionImpl<VideoCodec> {
 public:
  VideoContentDescription* Copy() const override {
    return new VideoContentDescription(*this);
  }
  MediaType type() const override { return MEDIA_TYPE_VIDEO; }
};

class DataContentDescription : public MediaContentDescriptionImpl<DataCodec> {
 public:
  DataContentDescription* Copy() const override {
    return new DataContentDescription(*this);
  }
  MediaType type() const override { return MEDIA_TYPE_DATA; }
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MEDIACONTENTDESCRIPTION_H_
