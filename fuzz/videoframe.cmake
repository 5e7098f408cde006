vesk_fuzzer(NAME videoframe DEPS vesk_session_phone)
