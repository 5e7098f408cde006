vesk_fuzzer(NAME vp8_decoder DEPS vpk_testing vpk)
