vesk_fuzzer(NAME tarsel_imagefile DEPS tarsel_toolkit)
