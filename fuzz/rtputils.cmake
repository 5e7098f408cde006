vesk_fuzzer(NAME rtputils DEPS vesk_session_phone)
