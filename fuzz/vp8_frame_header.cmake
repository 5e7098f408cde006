vesk_fuzzer(NAME vp8_frame_header DEPS vpk_testing vpk)
