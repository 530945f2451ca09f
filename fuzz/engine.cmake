# fuzz_engine: arbitrary bytes read as a model file, strictly and leniently (seeds in
# fuzz/seeds/engine: small model files with 512-byte pages).
tarvo_add_fuzzer(engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineFuzz.cpp LIBS RDMEngineCore)
