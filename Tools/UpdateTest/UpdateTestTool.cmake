# The tool around the comparison: the batch driver, the summary report, the results files, the
# password file, the progress on the terminal, the unattended configuration and the window
# (UpdateTestTool), and the shared library libUpdateTest.so that the host loads, exporting
# ExecuteKPJ5UpdateTest alone.
add_library(UpdateTestTool STATIC
  KPJ5BatchSupervisor.cpp
  KPJ5BatchUpdateHelper.cpp
  KPJ5BatchWorker.cpp
  KPJ5PasswordFile.cpp
  KPJ5ResultsFiles.cpp
  KPJ5ResultsHtml.cpp
  KPJ5ResultsText.cpp
  KPJ5ResultsXml.cpp
  KPJ5ReportMerge.cpp
  KPJ5RunConsole.cpp
  KPJ5RunJournal.cpp
  KPJ5TestUpdateFrm.cpp
  KPJ5UpdateTestReport.cpp
  KPJ5WorkerChannel.cpp
  UpdateTestConfig.cpp
)
target_compile_definitions(UpdateTestTool PRIVATE KPJ5_VERSION="${PROJECT_VERSION}")
target_include_directories(UpdateTestTool PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(UpdateTestTool PUBLIC UpdateTestCore KPJ5Common TarvoTextUtils TarvoFileUtils TarvoDialogs
                      TarvoDigest TarvoCRC32 Qt6::Widgets TarvoPlatform)

add_library(UpdateTest SHARED UpdateTest.cpp)
target_link_libraries(UpdateTest PRIVATE UpdateTestTool)
target_link_options(UpdateTest PRIVATE
  -Wl,--exclude-libs,ALL
  -Wl,--no-undefined
  -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/UpdateTest.map)
set_target_properties(UpdateTest PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/UpdateTest.map)
