vesk_fuzzer(NAME mjpg_fuzzer DEPS pixan)
