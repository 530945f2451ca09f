# The library's start and stop order: the units it starts.
target_link_libraries(KPJ5Common PUBLIC TarvoHashUtils DrawSymbol)
