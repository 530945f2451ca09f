# fuzz_report: arbitrary bytes read back by the summary as project reports (seeds in
# fuzz/seeds/report: reports as the comparers write them, normal and abnormal).
tarvo_add_fuzzer(report SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReportFuzz.cpp LIBS UpdateTestRun)
