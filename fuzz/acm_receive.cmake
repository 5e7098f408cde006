vesk_fuzzer(NAME acm_receive DEPS morva_audio_coding vesk_platform)
