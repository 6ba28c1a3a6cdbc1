# The Windows DLL: DllMain in place of the ELF constructor and destructor,
# the progress dialog and icon as resources, the exports and their ordinals
# from a module-definition file. The C and C++ runtimes are linked in, so
# veltrox.dll needs nothing beside it but the system's own DLLs.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VELTROX_ARGS_4 "@4")
  set(VELTROX_ARGS_16 "@16")
else()
  set(VELTROX_ARGS_4 "")
  set(VELTROX_ARGS_16 "")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/veltrox.def.in ${CMAKE_BINARY_DIR}/veltrox.def)

target_sources(veltrox PRIVATE
  ${CMAKE_SOURCE_DIR}/src/run/win32_dll_main.cpp
  ${CMAKE_SOURCE_DIR}/resources/veltrox.rc
  ${CMAKE_BINARY_DIR}/veltrox.def)
set_target_properties(veltrox PROPERTIES PREFIX "" OUTPUT_NAME veltrox)
target_link_options(veltrox PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-undefined)
target_link_libraries(veltrox PRIVATE user32)
target_link_libraries(veltrox_core PUBLIC user32)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/resources/veltrox.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/resources/veltrox.ico)

option(VELTROX_WINE_TESTS "Run the Windows tests under Wine" ON)
if(VELTROX_WINE_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()

# The decorated names come from the module-definition file as aliases of the
# stdcall functions, so that every export has the same calling convention;
# the C++-linkage functions of the POSIX library are not needed here.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/run/exports_cxx.cpp PROPERTIES HEADER_FILE_ONLY ON)
