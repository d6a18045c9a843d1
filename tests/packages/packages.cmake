# The release folder as integrators use it: a CMake consumer with the MinGW toolchain and a
# program linked by lld-link against Telvoro.lib, both built against a fresh install of this
# build and run under Wine.
if(WIN32 AND TARGET Telvoro)
  add_test(NAME PackageConsumersTest
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-packages.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_TOOLCHAIN_FILE})
  set_tests_properties(PackageConsumersTest PROPERTIES TIMEOUT 300
    ENVIRONMENT "WINEPREFIX=${TELVORO_WINEPREFIX};WINEDEBUG=-all")
endif()
