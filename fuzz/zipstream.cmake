# fuzz_zipstream: arbitrary bytes read by the streaming archive reader and extracted entry by
# entry into a scratch folder (seeds: those of fuzz_zip, fuzz/seeds/zipstream links to them).
tarvo_add_fuzzer(zipstream SOURCES ${CMAKE_CURRENT_LIST_DIR}/ZipStreamFuzz.cpp LIBS TarvoZip)
