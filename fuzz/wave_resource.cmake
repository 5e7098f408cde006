vesk_fuzzer(NAME wave_resource DEPS vesk_effects)
