vesk_fuzzer(NAME capture_input DEPS morva_video_capture)
