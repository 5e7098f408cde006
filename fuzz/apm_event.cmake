vesk_fuzzer(NAME apm_event DEPS morva_audio_processing)
