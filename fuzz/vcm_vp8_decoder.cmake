vesk_fuzzer(NAME vcm_vp8_decoder DEPS morva_video_coding)
