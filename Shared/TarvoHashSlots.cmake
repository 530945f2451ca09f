# The slots of an open-addressing hash over a caller's list (header only).
add_library(TarvoHashSlots INTERFACE)
target_include_directories(TarvoHashSlots INTERFACE ${PROJECT_SOURCE_DIR})
