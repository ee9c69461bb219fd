# Embeds the files a resource manifest lists into a target. Each manifest line is
# "type name file": the file (relative to the data directory) goes into the read-only
# data with the assembler's .incbin, so the build copies no bytes through the compiler
# and stays fast. A generated C++ file holds the resource table. Changing the manifest
# reconfigures; changing a data file rebuilds only the generated object.
function(vyrel2_embed_resources target manifest data_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
  file(STRINGS ${manifest} lines)
  set(asm "")
  set(decls "")
  set(table "")
  set(depends "")
  set(index 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([a-z]+)[ \t]+([^ \t]+)[ \t]+([^ \t]+)[ \t]*$")
      message(FATAL_ERROR "${manifest}: cannot read the line \"${line}\"")
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(name "${CMAKE_MATCH_2}")
    set(path ${data_dir}/${CMAKE_MATCH_3})
    if(kind STREQUAL "bitmap")
      set(type Bitmap)
    elseif(kind STREQUAL "icon")
      set(type Icon)
    elseif(kind STREQUAL "image")
      set(type Image)
    elseif(kind STREQUAL "string")
      set(type String)
    else()
      message(FATAL_ERROR "${manifest}: unknown resource type \"${kind}\"")
    endif()
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${manifest}: missing data file ${path}")
    endif()
    if(path MATCHES "[\"\\\\]")
      message(FATAL_ERROR "${manifest}: the path ${path} cannot be embedded")
    endif()
    string(REPLACE "\\" "\\\\" literal "${name}")
    string(REPLACE "\"" "\\\"" literal "${literal}")
    set(sym vyrel2_resource_${index})
    string(APPEND asm
      "    \".balign 16\\n\"\n"
      "    \".globl ${sym}_begin\\n.hidden ${sym}_begin\\n${sym}_begin:\\n\"\n"
      "    \".incbin \\\"${path}\\\"\\n\"\n"
      "    \".globl ${sym}_end\\n.hidden ${sym}_end\\n${sym}_end:\\n\"\n"
      "    \".byte 0\\n\"\n")
    string(APPEND decls "extern const std::uint8_t ${sym}_begin[], ${sym}_end[];\n")
    string(APPEND table "    {\"${literal}\", ResourceType::${type}, ${sym}_begin, ${sym}_end},\n")
    list(APPEND depends ${path})
    math(EXPR index "${index} + 1")
  endforeach()
  if(index EQUAL 0)
    message(FATAL_ERROR "${manifest}: no resources")
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp)
  file(WRITE ${out}.tmp
    "// Generated from ${manifest} by cmake/embed_resources.cmake; do not edit.\n"
    "#include \"resources/resources.h\"\n\n"
    "// Each file is followed by a NUL byte (not counted), so text resources end in one.\n"
    "__asm__(\n"
    "    \".pushsection .rodata\\n\"\n"
    "${asm}"
    "    \".popsection\\n\");\n\n"
    "extern \"C\" {\n${decls}}\n\n"
    "namespace resources::embedded {\n"
    "extern constinit const Resource kResources[] = {\n${table}};\n"
    "extern constinit const std::size_t kResourceCount = ${index};\n"
    "}  // namespace resources::embedded\n")
  configure_file(${out}.tmp ${out} COPYONLY)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()
