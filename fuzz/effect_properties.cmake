vesk_fuzzer(NAME effect_properties DEPS vesk_effects)
