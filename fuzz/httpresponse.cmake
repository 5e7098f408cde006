vesk_fuzzer(NAME httpresponse DEPS vesk_vernostin)
