vesk_fuzzer(NAME vchan_record DEPS vesk_platform)
