vesk_fuzzer(NAME mediapacket DEPS vesk_session_phone)
