vesk_fuzzer(NAME srtpkeyparams DEPS vesk_session_phone)
