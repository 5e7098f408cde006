vesk_fuzzer(NAME tarsel_template_coders DEPS tarsel_cue)
