# The third-party libraries of the Windows build, compiled with the cross compiler
# from Debian's own source packages. scripts/windows-sources.sh fetches and unpacks
# them into KOVA_WINDOWS_SOURCES; each library is built once in the build tree and
# offered under the same target name the Linux build gets from its system packages.
set(KOVA_WINDOWS_SOURCES "${CMAKE_SOURCE_DIR}/build/windows-sources" CACHE PATH
    "Unpacked Debian source packages of the Windows build's libraries")
set(KOVA_GOOGLETEST_SOURCES "/usr/src/googletest" CACHE PATH "GoogleTest sources (libgtest-dev)")
set(src ${KOVA_WINDOWS_SOURCES})
foreach(tree glfw3-3.3.8 imgui-1.86+ds freetype-2.12.1+dfsg sqlite-amalgamation)
  if(NOT EXISTS ${src}/${tree})
    message(FATAL_ERROR "${src}/${tree} is missing: run scripts/windows-sources.sh")
  endif()
endforeach()

# Third-party code keeps its own warnings to itself.
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(CMAKE_POLICY_DEFAULT_CMP0048 NEW)

# SQLite: Debian's amalgamation, with the compile options Debian's libsqlite3 uses.
add_library(kova_sqlite3 STATIC ${src}/sqlite-amalgamation/sqlite3.c)
target_include_directories(kova_sqlite3 SYSTEM PUBLIC ${src}/sqlite-amalgamation)
target_compile_options(kova_sqlite3 PRIVATE -O2 -fno-strict-aliasing -w)
target_compile_definitions(kova_sqlite3 PRIVATE
  SQLITE_SECURE_DELETE SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_FTS3 SQLITE_ENABLE_FTS3_PARENTHESIS
  SQLITE_ENABLE_RTREE=1 SQLITE_SOUNDEX=1 SQLITE_ENABLE_UNLOCK_NOTIFY SQLITE_OMIT_LOOKASIDE=1
  SQLITE_ENABLE_DBSTAT_VTAB SQLITE_ALLOW_ROWID_IN_VIEW SQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
  SQLITE_ENABLE_LOAD_EXTENSION SQLITE_ENABLE_JSON1 SQLITE_LIKE_DOESNT_MATCH_BLOBS SQLITE_THREADSAFE=1
  SQLITE_ENABLE_FTS3_TOKENIZER=1 SQLITE_USE_URI=1 SQLITE_MAX_SCHEMA_RETRY=25 SQLITE_ENABLE_PREUPDATE_HOOK
  SQLITE_ENABLE_SESSION SQLITE_ENABLE_STMTVTAB SQLITE_MAX_VARIABLE_NUMBER=250000)
add_library(SQLite::SQLite3 ALIAS kova_sqlite3)

# nlohmann-json: the Debian header of the build machine, and nothing else from its
# /usr/include.
set(KOVA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${KOVA_HOST_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${KOVA_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(kova_nlohmann_json INTERFACE)
target_include_directories(kova_nlohmann_json SYSTEM INTERFACE ${KOVA_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS kova_nlohmann_json)

# GLFW and FreeType through their own CMake files, without optional dependencies.
set(GLFW_BUILD_EXAMPLES OFF)
set(GLFW_BUILD_TESTS OFF)
set(GLFW_BUILD_DOCS OFF)
set(GLFW_INSTALL OFF)
add_subdirectory(${src}/glfw3-3.3.8 third-party/glfw EXCLUDE_FROM_ALL SYSTEM)
target_compile_options(glfw PRIVATE -w)

set(FT_DISABLE_ZLIB ON)
set(FT_DISABLE_BZIP2 ON)
set(FT_DISABLE_PNG ON)
set(FT_DISABLE_HARFBUZZ ON)
set(FT_DISABLE_BROTLI ON)
set(SKIP_INSTALL_ALL ON)
add_subdirectory(${src}/freetype-2.12.1+dfsg third-party/freetype EXCLUDE_FROM_ALL SYSTEM)
target_compile_options(freetype PRIVATE -w)
add_library(Freetype::Freetype ALIAS freetype)

# Dear ImGui from its source package, as the Linux build compiles it.
set(KOVA_IMGUI_SOURCE ${src}/imgui-1.86+ds)
include(${CMAKE_CURRENT_LIST_DIR}/imgui.cmake)
kova_imgui(glfw freetype opengl32)
add_library(PkgConfig::GLFW ALIAS glfw)

# GoogleTest from the sources that Debian's libgtest-dev installs (it defines
# GTest::gtest and GTest::gtest_main itself).
if(KOVA_BUILD_TESTS)
  set(INSTALL_GTEST OFF)
  set(BUILD_GMOCK OFF)
  add_subdirectory(${KOVA_GOOGLETEST_SOURCES} third-party/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
