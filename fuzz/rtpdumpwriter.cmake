vesk_fuzzer(NAME rtpdumpwriter DEPS vesk_session_phone)
