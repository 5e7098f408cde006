vesk_fuzzer(NAME vpk_codec_decode DEPS vpk_testing vpk)
