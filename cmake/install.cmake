# Installing KOVA as a desktop program on Linux: the executable, the menu entry, the
# icon in the hicolor theme, the AppStream metainfo, the manual page and the licences,
# and a Debian package of the same tree (cpack, driven by scripts/package.sh).
if(NOT KOVA_BUILD_GUI OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)
find_package(PNG REQUIRED)

# One application id names the desktop entry, the metainfo, the icon and the window's
# X11 class (set by the shell), so that menus and docks tie them together.
set(KOVA_APP_ID org.kova.Kova)
set(KOVA_ICON_SIDES 16 32 48 64 128 256 512)
set(KOVA_PACKAGING ${CMAKE_CURRENT_LIST_DIR}/../packaging)
set(KOVA_INSTALL_GEN ${CMAKE_BINARY_DIR}/install-files)

# The icon at every hicolor size, drawn by the same code as the window icon.
add_executable(kova_make_icon_png ${CMAKE_CURRENT_LIST_DIR}/../tools/make_icon_png.cpp)
target_link_libraries(kova_make_icon_png PRIVATE kova_render PNG::PNG)
set(KOVA_ICON_FILES)
foreach(side IN LISTS KOVA_ICON_SIDES)
  list(APPEND KOVA_ICON_FILES ${KOVA_INSTALL_GEN}/hicolor/${side}x${side}/apps/${KOVA_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${KOVA_ICON_FILES}
  COMMAND kova_make_icon_png ${KOVA_INSTALL_GEN}/hicolor ${KOVA_APP_ID} ${KOVA_ICON_SIDES}
  DEPENDS kova_make_icon_png VERBATIM)

# The manual page and the Debian changelog, compressed as Debian installs them.
configure_file(${KOVA_PACKAGING}/kova.1 ${KOVA_INSTALL_GEN}/kova.1 @ONLY)
configure_file(${KOVA_PACKAGING}/changelog.in ${KOVA_INSTALL_GEN}/changelog @ONLY)
foreach(page IN ITEMS kova.1 changelog)
  add_custom_command(OUTPUT ${KOVA_INSTALL_GEN}/${page}.gz
    COMMAND gzip -9nkf ${KOVA_INSTALL_GEN}/${page}
    DEPENDS ${KOVA_INSTALL_GEN}/${page} VERBATIM)
endforeach()

# The copyright file: KOVA's licence, then the notices of what the program holds from
# other projects (each taken from its Debian copyright file): the Inter font
# it embeds, Dear ImGui (compiled from its Debian source package) and nlohmann-json
# (header-only).
set(KOVA_FONT_COPYRIGHT "/usr/share/doc/fonts-inter/copyright" CACHE FILEPATH "Copyright file of the embedded UI font")
set(KOVA_EMBEDDED_NOTICES
  fonts-inter "The Inter font, embedded into the kova program at build time." ${KOVA_FONT_COPYRIGHT}
  imgui "Dear ImGui, compiled into the kova program from Debian's source package imgui."
        ${KOVA_IMGUI_SOURCE}/debian/copyright
  nlohmann-json "JSON for Modern C++, a header-only library compiled into the kova program."
        /usr/share/doc/nlohmann-json3-dev/copyright)
set(KOVA_NOTICE_FILES ${KOVA_EMBEDDED_NOTICES})
list(FILTER KOVA_NOTICE_FILES INCLUDE REGEX "^/")
add_custom_command(OUTPUT ${KOVA_INSTALL_GEN}/copyright
  COMMAND sh ${KOVA_PACKAGING}/make_copyright.sh ${KOVA_PACKAGING}/../LICENSE ${KOVA_INSTALL_GEN}/copyright
          ${KOVA_EMBEDDED_NOTICES}
  DEPENDS ${KOVA_PACKAGING}/make_copyright.sh ${KOVA_PACKAGING}/../LICENSE ${KOVA_NOTICE_FILES} VERBATIM)

# The package names the source package and version of what the program embeds from
# Debian's sources (Static-Built-Using, which scripts/package.sh adds to the control
# file: CPack has no field for it): Dear ImGui, from the first line of its changelog.
file(STRINGS ${KOVA_IMGUI_SOURCE}/debian/changelog imgui_release LIMIT_COUNT 1)
if(NOT imgui_release MATCHES "^([a-z0-9.+-]+) \\(([^)]+)\\)")
  message(FATAL_ERROR "no release in ${KOVA_IMGUI_SOURCE}/debian/changelog")
endif()
set(KOVA_STATIC_BUILT_USING "${CMAKE_MATCH_1} (= ${CMAKE_MATCH_2})")
list(JOIN KOVA_STATIC_BUILT_USING ", " KOVA_STATIC_BUILT_USING)
if(KOVA_STATIC_BUILT_USING)
  file(WRITE ${KOVA_INSTALL_GEN}/control-fields "Static-Built-Using: ${KOVA_STATIC_BUILT_USING}\n")
else()
  file(WRITE ${KOVA_INSTALL_GEN}/control-fields "")
endif()

configure_file(${KOVA_PACKAGING}/${KOVA_APP_ID}.metainfo.xml.in ${KOVA_INSTALL_GEN}/${KOVA_APP_ID}.metainfo.xml @ONLY)

add_custom_target(kova_install_files ALL DEPENDS ${KOVA_ICON_FILES} ${KOVA_INSTALL_GEN}/kova.1.gz
  ${KOVA_INSTALL_GEN}/changelog.gz ${KOVA_INSTALL_GEN}/copyright)

install(TARGETS kova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KOVA_PACKAGING}/${KOVA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KOVA_INSTALL_GEN}/${KOVA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${KOVA_INSTALL_GEN}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${KOVA_INSTALL_GEN}/kova.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KOVA_INSTALL_GEN}/copyright ${KOVA_INSTALL_GEN}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kova)

# The Debian package: the installed tree under /usr, stripped, with its shared-library
# dependencies computed by dpkg-shlibdeps from the executable itself.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The KOVA developers")
set(CPACK_PACKAGE_CONTACT "The KOVA developers <developers@kova.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "abstract pictures that learn which ones you like")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "KOVA shows an endless, gently animated sequence of abstract pictures and
learns from the viewer's likes, skips and reaction times which ones they
like. It can also recognise an enrolled viewer by the way they react.
.
Everything stays on the computer: nothing about the viewer is written to
disk before they enable local learning, and the learned models are stored
encrypted under a key that only their account can unlock.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kova.example/")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Names in Chinese, Japanese and Korean are drawn with a CJK font of the system.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
