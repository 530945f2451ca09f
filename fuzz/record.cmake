# fuzz_record: arbitrary bytes read as a project record's line, written back and read again
# (seeds in fuzz/seeds/record: lines of every outcome and field, escaped texts, a NaN, fields
# unknown, repeated or damaged).
tarvo_add_fuzzer(record SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordFuzz.cpp LIBS UpdateTestReport)
