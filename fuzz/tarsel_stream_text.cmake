vesk_fuzzer(NAME tarsel_stream_text DEPS tarsel_common)
