vesk_fuzzer(NAME wavfile DEPS vesk_platform)
