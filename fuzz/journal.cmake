# fuzz_journal: arbitrary bytes read back as a run's journal, as they are and with their lines
# sealed again (seeds in fuzz/seeds/journal: journals as runs write them, whole, finished, cut
# short by a kill, of shards, with damaged, forged and misplaced lines, of another format).
tarvo_add_fuzzer(journal SOURCES ${CMAKE_CURRENT_LIST_DIR}/JournalFuzz.cpp LIBS UpdateTestResults)
