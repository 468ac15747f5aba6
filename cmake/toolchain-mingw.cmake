# Debian's mingw-w64 compilers with POSIX threads; everything linked statically so
# each DLL and EXE stands alone.
set(CMAKE_C_COMPILER   ${BT_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BT_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${BT_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# links go through lld (see the wrapper)
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -wrapper ${CMAKE_CURRENT_LIST_DIR}/mingw-lld-link.sh")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -wrapper ${CMAKE_CURRENT_LIST_DIR}/mingw-lld-link.sh")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -wrapper ${CMAKE_CURRENT_LIST_DIR}/mingw-lld-link.sh")
