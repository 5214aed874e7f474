# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm: clang for the aarch64-linux-gnu target over
# Debian's Arm C and C++ libraries (libc6-dev-arm64-cross,
# libstdc++-12-dev-arm64-cross) and linker (binutils-aarch64-linux-gnu); ctest
# runs the programs under qemu-user, which finds the Arm loader and libraries
# in the same tree. Debian's cross gcc would do as well, but it cannot be
# installed beside gcc-multilib, which the 4-byte-pointer build needs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TGA_CROSS_TRIPLE aarch64-linux-gnu)
set(TGA_CROSS_ROOT /usr/${TGA_CROSS_TRIPLE})

set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${TGA_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${TGA_CROSS_TRIPLE})
# Headers from the Arm tree alone (without it clang falls back on the build
# machine's /usr/include). Linking goes without: the Arm C library's linker
# scripts name their files by absolute paths.
set(CMAKE_SYSROOT_COMPILE ${TGA_CROSS_ROOT})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TGA_CROSS_ROOT})

# Libraries and headers from the Arm side only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH ${TGA_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
