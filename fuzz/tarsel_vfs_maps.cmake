vesk_fuzzer(NAME tarsel_vfs_maps DEPS tarsel_toolkit)
