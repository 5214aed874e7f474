# Cross build for 64-bit Arm with Debian's cross compiler (g++-aarch64-linux-gnu,
# libc6-dev-arm64-cross); ctest runs the programs under qemu-user, which finds
# the Arm C library and loader in the cross compiler's sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TGA_CROSS_TRIPLE aarch64-linux-gnu)
set(TGA_CROSS_SYSROOT /usr/${TGA_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${TGA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TGA_CROSS_TRIPLE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TGA_CROSS_SYSROOT})

# Libraries and headers from the Arm side only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH ${TGA_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
