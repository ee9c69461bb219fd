# Client code of the Wayland protocols the platform layer speaks, made by wayland-scanner at
# build time: Debian's wayland-protocols package for the standard ones, plasma-wayland-protocols
# for KDE's idle protocol, third_party/ for the wlroots ones Debian does not package. Nothing of it is written by hand.
#
#   vyrel2_wayland_protocols   a C library with the interfaces; its include directory holds
#                              one <name>-client-protocol.h per protocol

pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_check_modules(WAYLAND_SCANNER REQUIRED wayland-scanner)
pkg_get_variable(WAYLAND_SCANNER_PROGRAM wayland-scanner wayland_scanner)
find_program(WAYLAND_SCANNER_EXECUTABLE NAMES wayland-scanner HINTS ${WAYLAND_SCANNER_PROGRAM} REQUIRED)

# KDE's idle protocol, which compositors offered before ext-idle-notify (KWin, sway 1.7).
find_path(PLASMA_WAYLAND_PROTOCOLS_DIR idle.xml PATHS /usr/share/plasma-wayland-protocols REQUIRED NO_DEFAULT_PATH)

set(VYREL2_WAYLAND_XML
  ${PLASMA_WAYLAND_PROTOCOLS_DIR}/idle.xml
  ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml
  ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml
  ${WAYLAND_PROTOCOLS_DIR}/staging/ext-idle-notify/ext-idle-notify-v1.xml
  ${PROJECT_SOURCE_DIR}/third_party/wayland-protocols/wlr/wlr-layer-shell-unstable-v1.xml
  ${PROJECT_SOURCE_DIR}/third_party/wayland-protocols/wlr/wlr-foreign-toplevel-management-unstable-v1.xml
  ${PROJECT_SOURCE_DIR}/third_party/wayland-protocols/wlr/wlr-screencopy-unstable-v1.xml
  ${PROJECT_SOURCE_DIR}/third_party/wayland-protocols/wlr/wlr-virtual-pointer-unstable-v1.xml)

set(out ${PROJECT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${out})
set(sources)
foreach(xml ${VYREL2_WAYLAND_XML})
  get_filename_component(name ${xml} NAME_WE)
  add_custom_command(OUTPUT ${out}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER_EXECUTABLE} client-header ${xml} ${out}/${name}-client-protocol.h
    DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${out}/${name}-protocol.c
    COMMAND ${WAYLAND_SCANNER_EXECUTABLE} private-code ${xml} ${out}/${name}-protocol.c
    DEPENDS ${xml} VERBATIM)
  list(APPEND sources ${out}/${name}-protocol.c ${out}/${name}-client-protocol.h)
endforeach()

add_library(vyrel2_wayland_protocols STATIC ${sources})
target_include_directories(vyrel2_wayland_protocols SYSTEM PUBLIC ${out})
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
target_link_libraries(vyrel2_wayland_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)
