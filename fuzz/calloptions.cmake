vesk_fuzzer(NAME calloptions DEPS vesk_vernostin)
