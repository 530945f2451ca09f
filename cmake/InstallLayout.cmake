# Where an installation puts the project (the GNU layout below the prefix), and where the
# installed programs find the rest from their own folder: the private libraries (tool, engine,
# runtime) and the host's migrations. The build tree keeps everything beside the programs.
include(GNUInstallDirs)

set(KPJ5_INSTALL_LIBDIR lib/kpj5 CACHE STRING
    "The tool, the engine and the runtime, below the installation prefix")
set(KPJ5_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kpj5 CACHE STRING
    "The host's migrations, below the installation prefix")
foreach(dir CMAKE_INSTALL_BINDIR KPJ5_INSTALL_LIBDIR KPJ5_INSTALL_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix, so that an installation can move")
  endif()
endforeach()

# "../lib/kpj5", "../share/kpj5": compiled into the programs and the engine loader.
file(RELATIVE_PATH KPJ5_LIBDIR_FROM_BINDIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KPJ5_INSTALL_LIBDIR})
file(RELATIVE_PATH KPJ5_DATADIR_FROM_BINDIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KPJ5_INSTALL_DATADIR})
set(KPJ5_LAYOUT_DEFINITIONS KPJ5_LIBDIR_FROM_BINDIR="${KPJ5_LIBDIR_FROM_BINDIR}"
                            KPJ5_DATADIR_FROM_BINDIR="${KPJ5_DATADIR_FROM_BINDIR}")

# The man pages and the bash completion scripts land here in the build tree, as installed
# (Tools/ProgramDocs writes them).
set(KPJ5_BUILD_MANDIR ${CMAKE_BINARY_DIR}/share/man/man1)
set(KPJ5_BUILD_COMPLETIONDIR ${CMAKE_BINARY_DIR}/share/bash-completion/completions)
