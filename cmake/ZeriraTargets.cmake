# Target helpers shared by every library and test tree of the project.

# zerira_public_headers(target source_dir spelling_prefix)
#   Exposes the headers of `source_dir` to `target`'s users as "<spelling_prefix>/X.h" and
#   nothing else: the build tree gets include/<target>/<spelling_prefix>, a link to the
#   source folder, and include/<target> becomes the target's public include directory.
function(zerira_public_headers target source_dir spelling_prefix)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(link ${root}/${spelling_prefix})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${source_dir} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

# zerira_hidden_visibility(target)
#   Builds `target` with hidden symbols and hidden inline functions, so that a shared object
#   exports only what it marks for export (its entry points).
function(zerira_hidden_visibility target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# zerira_add_fixture_library(name
#                            SOURCES source...
#                            [DEFINITIONS definition...]
#                            [INCLUDE_DIRECTORIES directory...]
#                            [LINK_LIBRARIES library...]
#                            OUTPUT_DIRECTORY directory
#                            [FOR test_target])
#   A shared library that a test opens at run time, written to OUTPUT_DIRECTORY. With FOR,
#   `test_target` is built after it.
function(zerira_add_fixture_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY;FOR"
    "SOURCES;DEFINITIONS;INCLUDE_DIRECTORIES;LINK_LIBRARIES")
  if(NOT arg_SOURCES OR NOT arg_OUTPUT_DIRECTORY)
    message(FATAL_ERROR "zerira_add_fixture_library(${name}): SOURCES and OUTPUT_DIRECTORY are required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zerira_add_fixture_library(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} SHARED ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${arg_INCLUDE_DIRECTORIES})
  target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${arg_LINK_LIBRARIES})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  if(arg_FOR)
    add_dependencies(${arg_FOR} ${name})
  endif()
endfunction()
