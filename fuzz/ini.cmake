# fuzz_ini: arbitrary bytes read as an INI file (seeds in fuzz/seeds/ini: configuration files
# as the tool reads them, with comments, quotes, repeated keys and a long line).
tarvo_add_fuzzer(ini SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniFuzz.cpp LIBS TarvoPlatform)
