vesk_fuzzer(NAME sessiondescription DEPS vesk_vernostin)
