vesk_fuzzer(NAME pagemessage DEPS vesk_vernostin)
