# Install layout under CMAKE_INSTALL_PREFIX:
#   bin/            zerira-host, qvauth, zerira-login
#   lib/            libappweb.so, libmod_qvsessmgr.so, libmod_zerira.so (the module that a
#                   configuration names in LoadModule)
#   share/ZERira/   libqvauth.so, so that QVSHAREDDIR=<prefix>/share finds it
# The programs find the libraries through a run path relative to themselves, so the tree
# can be moved as a whole.
include(GNUInstallDirs)

set(zerira_installed_programs zerira-host qvauth_command zerira-login)
set(zerira_installed_libraries appweb mod_qvsessmgr mod_zerira)
foreach(target IN LISTS zerira_installed_programs zerira_installed_libraries qvauth_lib)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "the install rules need the target ${target}")
  endif()
endforeach()

file(RELATIVE_PATH zerira_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH zerira_share_to_lib ${CMAKE_INSTALL_FULL_DATADIR}/ZERira
     ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(${zerira_installed_programs} PROPERTIES
  INSTALL_RPATH "$ORIGIN/${zerira_bin_to_lib}")
set_target_properties(${zerira_installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(qvauth_lib PROPERTIES INSTALL_RPATH "$ORIGIN/${zerira_share_to_lib}")

install(TARGETS ${zerira_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${zerira_installed_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS qvauth_lib LIBRARY DESTINATION ${CMAKE_INSTALL_DATADIR}/ZERira)
