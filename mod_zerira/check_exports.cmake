# cmake -DLIBRARY=path -P check_exports.cmake: fails unless the library's defined dynamic
# symbols are exactly maZeRiraModuleInit.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "maZeRiraModuleInit")
  message(FATAL_ERROR "${LIBRARY} exports: ${names}")
endif()
