# The Windows resources of kova.exe, compiled by windres: the icon at the sizes Windows
# shows (drawn at build time by the host's kova_make_icon_ico, the same drawing as the
# window icon and the hicolor icons), the version information and the manifest.
# Included by src/CMakeLists.txt after the kova target.
enable_language(RC)

# The project's version and the copyright line of its licence.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE KOVA_COPYRIGHT REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9, -]+ " "" KOVA_PUBLISHER "${KOVA_COPYRIGHT}")
set(KOVA_FILE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)

set(KOVA_RESOURCES ${CMAKE_BINARY_DIR}/resources)
add_custom_command(OUTPUT ${KOVA_RESOURCES}/kova.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KOVA_RESOURCES}
  COMMAND kova_make_icon_ico ${KOVA_RESOURCES}/kova.ico
  DEPENDS kova_make_icon_ico VERBATIM)
configure_file(${CMAKE_SOURCE_DIR}/packaging/kova.exe.manifest ${KOVA_RESOURCES}/kova.exe.manifest @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/kova.rc.in ${KOVA_RESOURCES}/kova.rc @ONLY)
set_source_files_properties(${KOVA_RESOURCES}/kova.rc PROPERTIES
  OBJECT_DEPENDS "${KOVA_RESOURCES}/kova.ico;${KOVA_RESOURCES}/kova.exe.manifest")
target_sources(kova PRIVATE ${KOVA_RESOURCES}/kova.rc)
