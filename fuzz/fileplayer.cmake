vesk_fuzzer(NAME fileplayer DEPS morva_media_file)
