# cmake -DBUILD_DIR=... -DPREFIX=... -P install_layout_check.cmake
# Installs the build into PREFIX and checks the layout: the programs, the server libraries and
# the module under bin/ and lib/, libqvauth.so under share/ZERira/; then that the installed
# programs run from there: qvauth makes a database, and zerira-host loads the installed module,
# which loads the installed libqvauth.so (a configuration that fails on its last line makes
# the host stop right after).
# LAUNCHER (may be empty): the words that run a built program, such as an emulator.
separate_arguments(launcher UNIX_COMMAND "${LAUNCHER}")
foreach(variable BUILD_DIR PREFIX)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

include(GNUInstallDirs)
set(lib ${PREFIX}/${CMAKE_INSTALL_LIBDIR})
foreach(file bin/zerira-host bin/qvauth bin/zerira-login share/ZERira/libqvauth.so)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(file libappweb.so libmod_qvsessmgr.so libmod_zerira.so)
  if(NOT EXISTS ${lib}/${file})
    message(FATAL_ERROR "not installed: ${CMAKE_INSTALL_LIBDIR}/${file}")
  endif()
endforeach()

# The installed programs must not depend on the build tree: hide it from them by running with
# an empty library path and from a scratch working directory.
set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    QVAUTH_DB=${work}/users.db ${launcher} ${PREFIX}/bin/qvauth list
  WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "everyone")
  message(FATAL_ERROR "installed qvauth failed (${rc}):\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${launcher} ${PREFIX}/bin/zerira-login
  WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT err MATCHES "usage: zerira-login")
  message(FATAL_ERROR "installed zerira-login did not start (${rc}):\n${out}${err}")
endif()

file(WRITE ${work}/host.conf
  "Listen 127.0.0.1:0\nErrorLog stderr\nLoadModule zeRiraModule ${lib}/libmod_zerira.so\n"
  "AuthStore ZERira\nNoSuchDirective\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    QVSHAREDDIR=${PREFIX}/share QVAUTH_DB=${work}/users.db
    ${launcher} ${PREFIX}/bin/zerira-host -c ${work}/host.conf
  WORKING_DIRECTORY ${work} TIMEOUT 60 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "host.conf:5: unknown directive NoSuchDirective")
  message(FATAL_ERROR "installed zerira-host did not load the installed module (${rc}):\n"
                      "${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
