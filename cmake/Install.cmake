# What `cmake --install` puts below the prefix:
#   bin/                                   kpj5host, kpj5samples, tarvozip
#   lib/kpj5/                              libUpdateTest.so, libRDMEngine.so, libTarvoRuntime.so
#   share/kpj5/migrations/{unit,bid}/      the host's migration scripts
#   share/man/man1/                        the man pages
#   share/bash-completion/completions/     the bash completion scripts
# Every path inside is relative ($ORIGIN), so the installed tree works wherever it is moved.
set(_programs kpj5host kpj5samples tarvozip)
set(_libraries UpdateTest RDMEngine TarvoRuntime)

set_target_properties(${_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${KPJ5_LIBDIR_FROM_BINDIR}")
install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${_libraries} LIBRARY DESTINATION ${KPJ5_INSTALL_LIBDIR} NAMELINK_SKIP)
install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/migrations/ DESTINATION ${KPJ5_INSTALL_DATADIR}/migrations)
foreach(program ${_programs})
  install(FILES ${KPJ5_BUILD_MANDIR}/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KPJ5_BUILD_COMPLETIONDIR}/${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()
