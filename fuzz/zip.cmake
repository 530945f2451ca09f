# fuzz_zip: arbitrary bytes loaded as an archive; every entry read, the archive saved and
# loaded again, and extracted into a scratch folder that nothing may leave (seeds in
# fuzz/seeds/zip: tiny archives, plain, deflated, encrypted, streamed, with a prefix).
tarvo_add_fuzzer(zip SOURCES ${CMAKE_CURRENT_LIST_DIR}/ZipFuzz.cpp LIBS TarvoZip)
