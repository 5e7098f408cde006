vesk_fuzzer(NAME ipaddress DEPS vesk_base)
