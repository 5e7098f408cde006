vesk_fuzzer(NAME dezrtcpfeedback DEPS vesk_platform)
