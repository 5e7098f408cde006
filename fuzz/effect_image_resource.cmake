vesk_fuzzer(NAME effect_image_resource DEPS vesk_effects)
