vesk_fuzzer(NAME tarsel_model_binary DEPS tarsel_toolkit)
