vesk_fuzzer(NAME vp8_bool_decoder DEPS vpk)
