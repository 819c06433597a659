# Dear ImGui, compiled from Debian's own source package (KOVA_IMGUI_SOURCE, unpacked by
# scripts/linux-sources.sh or scripts/windows-sources.sh) with the GLFW and OpenGL 3
# backends, imgui_stdlib and the FreeType font builder; its own stb copies provide
# rectangle packing. Characters are 32 bits wide, so that text of any Unicode
# character (emoji, the rarer CJK ideographs above U+FFFF) is typed, kept and drawn
# whole: every source that includes imgui.h sees the same definition.
# kova_imgui(<GLFW target> <FreeType target> <OpenGL libraries>...)
function(kova_imgui glfw freetype)
  set(imgui ${KOVA_IMGUI_SOURCE})
  add_library(kova_imgui STATIC
    ${imgui}/imgui.cpp ${imgui}/imgui_draw.cpp ${imgui}/imgui_tables.cpp ${imgui}/imgui_widgets.cpp
    ${imgui}/misc/cpp/imgui_stdlib.cpp ${imgui}/misc/freetype/imgui_freetype.cpp
    ${imgui}/backends/imgui_impl_glfw.cpp ${imgui}/backends/imgui_impl_opengl3.cpp)
  target_include_directories(kova_imgui SYSTEM PUBLIC ${imgui} ${imgui}/misc/cpp ${imgui}/misc/freetype)
  target_compile_definitions(kova_imgui PUBLIC IMGUI_USE_WCHAR32)
  target_compile_options(kova_imgui PRIVATE -w)
  target_link_libraries(kova_imgui PUBLIC ${glfw} ${freetype} ${ARGN})
  add_library(ImGui::ImGui ALIAS kova_imgui)
endfunction()

# The Linux build fetches the source package when it first sets up a build folder; the
# build folders of one tree share the unpacked source.
if(NOT WIN32)
  set(KOVA_LINUX_SOURCES "${CMAKE_SOURCE_DIR}/build/linux-sources" CACHE PATH
      "Unpacked Debian source packages of the libraries the Linux build compiles")
  set(KOVA_IMGUI_SOURCE ${KOVA_LINUX_SOURCES}/imgui-1.86+ds)
  if(NOT EXISTS ${KOVA_IMGUI_SOURCE}/imgui.h)
    file(MAKE_DIRECTORY ${KOVA_LINUX_SOURCES})
    file(LOCK ${KOVA_LINUX_SOURCES}/.fetching GUARD PROCESS)
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/linux-sources.sh RESULT_VARIABLE fetched)
    file(LOCK ${KOVA_LINUX_SOURCES}/.fetching RELEASE)
    if(NOT fetched EQUAL 0)
      message(FATAL_ERROR "Dear ImGui's Debian source package could not be fetched (scripts/linux-sources.sh)")
    endif()
  endif()
  kova_imgui(PkgConfig::GLFW Freetype::Freetype OpenGL::GL ${CMAKE_DL_LIBS})
endif()
