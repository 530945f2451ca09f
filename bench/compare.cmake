# The project comparison on large unit models: the comparison itself in runs of their own, and
# the whole road of a project file (extraction, loading, comparison, report and dumps).
add_executable(bench_compare ${CMAKE_CURRENT_LIST_DIR}/compare.cpp)
target_link_libraries(bench_compare PRIVATE UpdateTestCompare TestModelBuilder)
if(TARGET RDMEngine)
  add_dependencies(bench_compare RDMEngine)
endif()
