# The Telvoro package: Telvoro.dll of one architecture with its header, in the folder of this
# file. find_package(Telvoro CONFIG) with this folder in CMAKE_PREFIX_PATH (or Telvoro_DIR)
# gives the imported target Telvoro::Telvoro: link it, and Telvoro.h is on the include path.
# MinGW builds link libTelvoro.dll.a, MSVC and clang-cl builds Telvoro.lib. Ship Telvoro.dll
# beside the program: $<TARGET_FILE:Telvoro::Telvoro> names it.
if(NOT TARGET Telvoro::Telvoro)
  if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(_telvoro_import_library Telvoro.lib)
  else()
    set(_telvoro_import_library libTelvoro.dll.a)
  endif()
  add_library(Telvoro::Telvoro SHARED IMPORTED)
  set_target_properties(Telvoro::Telvoro PROPERTIES
    IMPORTED_LOCATION "${CMAKE_CURRENT_LIST_DIR}/Telvoro.dll"
    IMPORTED_IMPLIB "${CMAKE_CURRENT_LIST_DIR}/${_telvoro_import_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}")
  unset(_telvoro_import_library)
endif()
