vesk_fuzzer(NAME tarsel_cue_import DEPS tarsel_toolkit)
