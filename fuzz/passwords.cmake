# fuzz_passwords: arbitrary bytes parsed as a password file and its passwords looked up (seeds
# in fuzz/seeds/passwords: files with globs, brackets, escapes, comments, CRLF, TABs in
# passwords, and malformed lines).
tarvo_add_fuzzer(passwords SOURCES ${CMAKE_CURRENT_LIST_DIR}/PasswordFileFuzz.cpp LIBS UpdateTestRun)
