# Model load and save go through the engine loader.
target_link_libraries(KPJ5Common PUBLIC RDMEngineUtils)
