vesk_fuzzer(NAME g722 DEPS morva_g722)
