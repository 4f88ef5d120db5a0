# The project's warnings, on the project's own targets only: every library
# and executable defined in this source tree (the library, the programs, the
# tests, the tools, the benchmarks and the fuzz targets) gets them, with
# -Werror under ZANDREL_WERROR. Third-party code built with the project (the
# GoogleTest of a cross build, cmake/googletest-from-source.cmake) keeps its
# own flags. Applied once every directory has defined its targets, so a new
# target needs no line of its own.

function(zandrel_add_warnings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
                                               $<$<BOOL:${ZANDREL_WERROR}>:-Werror>)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${subdirectory} NORMALIZE ours)
    if(ours)
      zandrel_add_warnings(${subdirectory})
    endif()
  endforeach()
endfunction()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zandrel_add_warnings ${PROJECT_SOURCE_DIR})
endif()
