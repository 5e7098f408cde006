vesk_fuzzer(NAME framedsocket DEPS vesk_vernostin)
