# Installs the migration scripts beside the host: the target folder gets exactly the listed
# scripts (a script removed from the sources disappears there too, so it is never applied).
#   cmake -DSOURCE=dir -DTARGET=dir -DSCRIPTS=unit/0002.sql,bid/0002.sql -P InstallMigrations.cmake
string(REPLACE "," ";" _scripts "${SCRIPTS}")
file(REMOVE_RECURSE ${TARGET})
foreach(script ${_scripts})
  get_filename_component(_folder ${TARGET}/${script} DIRECTORY)
  file(MAKE_DIRECTORY ${_folder})
  file(COPY_FILE ${SOURCE}/${script} ${TARGET}/${script})
endforeach()
foreach(kind unit bid)
  file(MAKE_DIRECTORY ${TARGET}/${kind})
endforeach()
