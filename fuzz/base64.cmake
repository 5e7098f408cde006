vesk_fuzzer(NAME base64 DEPS vesk_base)
