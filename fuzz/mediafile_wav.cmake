vesk_fuzzer(NAME mediafile_wav DEPS morva_media_file)
