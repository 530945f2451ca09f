# Compiler warnings for the project's own code.

add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(TARVO_WERROR)
  add_compile_options(-Werror)
endif()
