# Cross-build for the controller: 32-bit ARM Linux, hard-float (arm-linux-gnueabihf).
# The compilers come from Debian's crossbuild-essential-armhf, the libraries from Debian's
# armhf architecture installed through multiarch (they live in /usr/lib/arm-linux-gnueabihf,
# their headers partly in /usr/include/arm-linux-gnueabihf). Test programs run under qemu-arm
# in user mode, so no kernel support for foreign binaries is needed.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#
#   ZERIRA_ARMHF_EMULATOR  qemu-arm program to run the test programs with (CMake or
#                          environment variable; default: qemu-arm-static or qemu-arm on PATH)
#   ZERIRA_ARMHF_LD_PREFIX qemu's library prefix (default: /, the multiarch root)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(ZERIRA_ARMHF_TRIPLET arm-linux-gnueabihf)
set(ZERIRA_ARMHF_PREFIX /usr/${ZERIRA_ARMHF_TRIPLET})

set(CMAKE_C_COMPILER ${ZERIRA_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZERIRA_ARMHF_TRIPLET}-g++)

# The cross compilers already search the multiarch folders; CMake's searches follow
# CMAKE_LIBRARY_ARCHITECTURE. The build machine's own libraries must never be picked up.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu
  /usr/lib/x86_64-linux-gnu/cmake /usr/include/x86_64-linux-gnu)

# pkg-config reads only the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZERIRA_ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs (and gtest_discover_tests at build time) run under user-mode qemu. Its
# library prefix is where the target's dynamic loader and libraries are found: by default
# the multiarch root, where Debian's libc6:armhf and the :armhf libraries live, so the
# loader, libc and every library come from one consistent set of packages.
#
# A program run this way that starts another built program must start it through qemu too
# (no kernel support for foreign binaries is assumed): qemu hands it ZERIRA_TEST_LAUNCHER,
# the command prefix to put before the program's path (words separated by spaces; unset on
# native builds, where programs are executed directly).
set(ZERIRA_ARMHF_LD_PREFIX / CACHE PATH "qemu-arm library prefix (-L) for the target's loader")
if(NOT ZERIRA_ARMHF_EMULATOR AND DEFINED ENV{ZERIRA_ARMHF_EMULATOR})
  set(ZERIRA_ARMHF_EMULATOR "$ENV{ZERIRA_ARMHF_EMULATOR}" CACHE FILEPATH "qemu-arm program")
endif()
find_program(ZERIRA_ARMHF_EMULATOR NAMES qemu-arm-static qemu-arm)
if(ZERIRA_ARMHF_EMULATOR)
  set(zerira_qemu ${ZERIRA_ARMHF_EMULATOR} -L ${ZERIRA_ARMHF_LD_PREFIX})
  list(JOIN zerira_qemu " " zerira_launcher)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${zerira_qemu} -E "ZERIRA_TEST_LAUNCHER=${zerira_launcher}")
endif()
