vesk_fuzzer(NAME dezlogconfig DEPS vesk_platform)
