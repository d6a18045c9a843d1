# What the release folder holds besides the DLL, for the integrators' builds: the MSVC import
# library Telvoro.lib, made from Telvoro.def with llvm-dlltool, and the CMake package
# (find_package(Telvoro CONFIG) gives Telvoro::Telvoro). The package's version is the DLL's,
# read from its version resource.
include(CMakePackageConfigHelpers)

file(STRINGS ${CMAKE_SOURCE_DIR}/api/Telvoro.rc telvoro_file_version REGEX "^FILEVERSION ")
string(REGEX MATCH "([0-9]+), *([0-9]+), *([0-9]+)" telvoro_file_version "${telvoro_file_version}")
set(TELVORO_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")

find_program(TELVORO_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(telvoro_dlltool_machine i386:x86-64)
else()
  set(telvoro_dlltool_machine i386)
endif()
set(telvoro_msvc_import_library ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/Telvoro.lib)
add_custom_command(OUTPUT ${telvoro_msvc_import_library}
  COMMAND ${TELVORO_DLLTOOL} -m ${telvoro_dlltool_machine} -D Telvoro.dll
          -d ${CMAKE_SOURCE_DIR}/api/Telvoro.def -l ${telvoro_msvc_import_library}
  DEPENDS ${CMAKE_SOURCE_DIR}/api/Telvoro.def
  COMMENT "MSVC import library Telvoro.lib")
add_custom_target(TelvoroMsvcImportLibrary ALL DEPENDS ${telvoro_msvc_import_library})
add_dependencies(Telvoro TelvoroMsvcImportLibrary)

# The version file also refuses a build of the other architecture (CMAKE_SIZEOF_VOID_P).
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TelvoroConfigVersion.cmake
  VERSION ${TELVORO_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${telvoro_msvc_import_library} cmake/TelvoroConfig.cmake
              ${CMAKE_BINARY_DIR}/TelvoroConfigVersion.cmake
        DESTINATION .)
