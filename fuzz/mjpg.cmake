vesk_fuzzer(NAME mjpg DEPS pixan)
