vesk_fuzzer(NAME mediafile_avi DEPS morva_media_file)
