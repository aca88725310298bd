# The Windows build: the deliverables as DLLs (exports named in .def files
# where they have fixed names or ordinals), the outside stand-ins they load by
# name, and the host programs the Wine check runs. The C and C++ runtimes are
# linked in statically, so a DLL needs nothing beside it but the system.
add_link_options(-static -static-libgcc -static-libstdc++)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Exports go by their plain names, as GetProcAddress asks for them, also
  # those of WINAPI (stdcall) functions such as DllMain.
  add_link_options(-Wl,--kill-at)
endif()
# The system interface of Windows Vista: the calls the package makes are all
# there, and the MONITOR2 table is the one its language monitor fills (160
# bytes; later systems' headers add entries a monitor need not have).
add_compile_definitions(WINVER=0x0600 _WIN32_WINNT=0x0600 NTDDI_VERSION=0x06000000)
# A Unicode package: the SDK's records with text of either width (LPTSTR)
# take WCHAR, as the platform's do.
add_compile_definitions(UNICODE _UNICODE)
# Programs beside the DLLs, where LoadLibrary finds them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${TAVO_MODULE_DIR})

# The Linux build whose job file the Wine run must equal.
set(TAVO_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/asan CACHE PATH "Linux build to compare the Wine run with")
find_program(TAVO_OBJDUMP NAMES ${TAVO_MINGW_TRIPLE}-objdump REQUIRED)
set(TAVO_WINDOWS_TOOLS ${PROJECT_SOURCE_DIR}/tools/windows)

add_custom_target(outside_modules)
add_subdirectory(platform)
add_subdirectory(driver/common)
add_subdirectory(settings)
add_subdirectory(tools/settingscheck)

enable_testing()
# tavo_windows_exports(<module> <expected list> [pe32|pe32+])
function(tavo_windows_exports module list)
  add_test(NAME windows_exports_${module}
    COMMAND bash ${TAVO_WINDOWS_TOOLS}/check-exports.sh ${TAVO_OBJDUMP} ${TAVO_MODULE_DIR}/${module}.dll
            ${TAVO_WINDOWS_TOOLS}/exports/${list} ${ARGN})
endfunction()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # 32-bit processes get the device-data library only, as tavoddmif.
  tavo_windows_exports(tavoddmif tavodmif.txt pe32)
  tavo_windows_exports(tavojdm tavojdm.txt pe32)
  return()
endif()

# The outside stand-ins the package loads by name (the port monitor and the
# colour-matching library stay Linux's: they stand on the simulated printer
# and on LittleCMS).
foreach(o output resource jobattr resfile statusmgr dmaccess)
  add_subdirectory(outside/${o})
endforeach()
add_subdirectory(render)
add_subdirectory(tools/samplejob)
# Wine's GDI cannot load a printer driver: the graphics driver, the monitor
# and the discovery library are built and their exports checked.
add_subdirectory(driver/graphics)
add_subdirectory(monitor)
add_subdirectory(discovery)
add_subdirectory(driver/ui)
add_subdirectory(devconfig)
add_subdirectory(tools/uicheck)

tavo_windows_exports(tavozd tavozd.txt pe32+)
tavo_windows_exports(tavojdm tavojdm.txt pe32+)
tavo_windows_exports(tavodmif tavodmif.txt pe32+)
tavo_windows_exports(tavoim tavoim.txt pe32+)
tavo_windows_exports(TAVOLM TAVOLM.txt pe32+)
tavo_windows_exports(discobj discobj.txt pe32+)
tavo_windows_exports(tavoiu tavoiu.txt pe32+)
tavo_windows_exports(tavoadc tavoadc.txt pe32+)

add_test(NAME windows_wine_samplejob
  COMMAND bash ${TAVO_WINDOWS_TOOLS}/wine-samplejob.sh ${TAVO_MODULE_DIR} ${TAVO_LINUX_BUILD}
          ${CMAKE_BINARY_DIR}/test-tmp/samplejob)
add_test(NAME windows_wine_ui COMMAND bash ${TAVO_WINDOWS_TOOLS}/wine-run.sh ${TAVO_MODULE_DIR}/uicheck.exe)
add_test(NAME windows_wine_settings COMMAND bash ${TAVO_WINDOWS_TOOLS}/wine-run.sh ${TAVO_MODULE_DIR}/settingscheck.exe)
