# DrawSymbol: the unit and steel-bar grade symbols, the drawing surface they draw on and its
# QPainter implementation, with the grade pictures compiled in as Qt resources.
qt6_add_resources(_draw_symbol_resources ${CMAKE_CURRENT_LIST_DIR}/Resources/DrawSymbol.qrc)
add_library(DrawSymbol STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DrawSymbol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoCanvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TarvoQtCanvas.cpp
  ${_draw_symbol_resources})
target_include_directories(DrawSymbol PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(DrawSymbol PUBLIC TarvoPlatform Qt6::Gui)
