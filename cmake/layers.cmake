# Our own code builds without warnings; library headers are included as system headers.
function(vyrel2_strict target)
  target_compile_options(${target} PRIVATE -Werror)
endfunction()

# One static library per layer; a layer's sources are every .cpp in its folders,
# so a new file needs no CMake change.
function(vyrel2_layer name)
  cmake_parse_arguments(L "" "" "DIRS" ${ARGN})
  set(srcs)
  foreach(d ${L_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  vyrel2_strict(${name})
endfunction()
