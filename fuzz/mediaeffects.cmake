vesk_fuzzer(NAME mediaeffects DEPS vesk_effects)
