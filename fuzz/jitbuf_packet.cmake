vesk_fuzzer(NAME jitbuf_packet DEPS morva_jitbuf_testing)
