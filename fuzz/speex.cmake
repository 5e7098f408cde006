vesk_fuzzer(NAME speex DEPS morva_speex)
