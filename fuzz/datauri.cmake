vesk_fuzzer(NAME datauri DEPS vesk_effects)
