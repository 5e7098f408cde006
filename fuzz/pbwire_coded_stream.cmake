vesk_fuzzer(NAME pbwire_coded_stream DEPS pbwire)
