vesk_fuzzer(NAME vpk_ivf DEPS vpk)
