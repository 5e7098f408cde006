// Page candidate arrays into candidates, and back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/jsonfuzzinput.h"
#include "vesk/p2p/base/candidate.h"
#include "vesk/vernostin/candidatejson.h"

// Reads a candidate from JSON, writes it back out and reads that again. Only the first read can
// end the run early; the second result is not compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value value;
  if (!ParseFuzzInputAsJson(data, size, &value)) return 0;
  p2p::Candidate candidate;
  if (!ostin::ParseCandidate(value, &candidate)) return 0;
  Json::Value written;
  ostin::CandidateToJson(candidate, 1, &written);
  p2p::Candidate again;
  ostin::ParseCandidate(written, &again);
  return 0;
}
