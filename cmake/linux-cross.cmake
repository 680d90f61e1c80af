# Cross-build for Linux on another CPU (TERVALO_CROSS_CPU: aarch64, riscv64,
# ...) with Debian's cross compiler for it. The programs, the tests among
# them, are linked statically and run under qemu-user, which starts a program
# it is handed without binfmt_misc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TERVALO_CROSS_CPU})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TERVALO_CROSS_CPU)
set(CMAKE_C_COMPILER ${TERVALO_CROSS_CPU}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${TERVALO_CROSS_CPU}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TERVALO_CROSS_CPU}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${TERVALO_CROSS_CPU})
