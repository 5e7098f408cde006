vesk_fuzzer(NAME tarsel_stream_binary DEPS tarsel_common)
