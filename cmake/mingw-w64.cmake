# Cross-building the Windows host (paksniff.exe) with Debian's MinGW-w64
# toolchain, the POSIX-threads variant (std::thread needs it):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Every program is linked statically, so paksniff.exe needs no DLL beside
# the system's own. Tests run under Wine through cmake/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PAKSNIFF_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${PAKSNIFF_MINGW_TRIPLET}-gcc-posix ${PAKSNIFF_MINGW_TRIPLET}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${PAKSNIFF_MINGW_TRIPLET}-g++-posix ${PAKSNIFF_MINGW_TRIPLET}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${PAKSNIFF_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PAKSNIFF_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (and GoogleTest's test discovery) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
