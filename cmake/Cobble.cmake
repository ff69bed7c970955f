# Helpers shared by every folder of the project.

# Warnings are errors for the project's own code only; third-party code keeps its own settings.
function(cobble_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Adds the subfolders of the current folder that have a CMakeLists.txt, in the given order.
macro(cobble_add_subdirs)
  foreach(_d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()

# cobble_library(<folder> SOURCES <files...> LIBS <public links...>
#                [PRIVATE_LIBS <private links...>])
# The static library cobble_<folder> of one folder of src/, linking the folders
# its layer builds on. Its headers are included as "<folder>/name.hpp" through
# an include root of its own in the build tree, holding one link: <folder> to
# src/<folder>. So only code that links the library, directly or through what
# it links, finds them: including a folder the layering forbids fails to
# compile, and calling into one fails to link.
function(cobble_library folder)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  add_library(cobble_${folder} STATIC ${L_SOURCES})
  target_include_directories(cobble_${folder} PUBLIC ${root})
  target_link_libraries(cobble_${folder} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  cobble_warnings(cobble_${folder})
endfunction()

# cobble_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; each TEST becomes its own CTest case. Labels apply
# to every test of the folder (CTest's directory labels): "threaded" marks the
# tests that also run under ThreadSanitizer, "no_asan" keeps a folder out of the
# sanitizer run.
include(GoogleTest)
function(cobble_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  cobble_warnings(${name})
  # GCC 12 at -O3 reports a false -Wrestrict inside libstdc++'s string copy for
  # "literal" + std::string (GCC bug 105329), a pattern tests use everywhere;
  # the program's own code builds without it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  set_property(DIRECTORY APPEND PROPERTY LABELS unit ${T_LABELS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "COBBLE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
