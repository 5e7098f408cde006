vesk_fuzzer(NAME tarsel_model_text DEPS tarsel_toolkit)
