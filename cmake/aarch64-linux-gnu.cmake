# Cross-building the Linux program for 64-bit Arm with Debian's cross compiler
# (g++-aarch64-linux-gnu, the same GCC 12 as the native build) against Debian's arm64
# multiarch packages (libssl-dev:arm64). The tests run under qemu-user through
# CMAKE_CROSSCOMPILING_EMULATOR, which the linux-arm64 preset sets (on the arm64 glibc of
# Debian's multiarch libc6:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARNWICK_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TARNWICK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARNWICK_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARNWICK_CROSS_TRIPLET})

# Libraries and headers of the target only: the cross compiler's own tree and the multiarch
# folders of the arm64 packages; programs (python3, node, openssl) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (which FindOpenSSL asks first) reads the arm64 packages' files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TARNWICK_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
