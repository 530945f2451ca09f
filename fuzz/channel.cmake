# fuzz_channel: arbitrary bytes sent down a socket pair and read as the worker channel's
# messages, each read as its receiver reads it and sent again (seeds in fuzz/seeds/channel:
# conversations of a supervisor and a worker, frames cut short, too long, of unknown types).
tarvo_add_fuzzer(channel SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkerChannelFuzz.cpp LIBS UpdateTestRun)
