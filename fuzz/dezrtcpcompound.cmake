vesk_fuzzer(NAME dezrtcpcompound DEPS vesk_platform)
