# The end-to-end tests of the arm64 program under qemu-user (label arm64). The fixtures stay
# the build machine's own programs: a child the emulated program starts is an x86-64 program,
# which the kernel runs as usual. By default a representative few modules run (the command
# line, start-up, HTTP with its proxies and TLS, the child process, the local socket, the
# trusted roots and the libraries); TARNWICK_QEMU_ALL_TESTS runs every module.
find_program(TARNWICK_QEMU qemu-aarch64 REQUIRED)
# Without -L the program runs on the arm64 glibc of Debian's multiarch libc6:arm64
# (/lib/aarch64-linux-gnu), not on the cross compiler's copy in /usr/aarch64-linux-gnu: under
# this qemu-user, a program on the latter hangs in its first pthread_create.
set(qemu_runner "${TARNWICK_QEMU}")

function(tarnwick_qemu_test module)
  add_test(NAME arm64.${module}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(arm64.${module} PROPERTIES
    LABELS arm64
    TIMEOUT 1200
    ENVIRONMENT "TARNWICK_BIN=$<TARGET_FILE:tarnwick>;TARNWICK_RUNNER=${qemu_runner};PYTHONDONTWRITEBYTECODE=1;${ARGN}")
endfunction()

set(representative test_cli test_startup test_http test_stdio test_pipe test_tls_roots)
set(others test_loop test_http_session test_http_era test_line_era test_url test_limits)
foreach(module IN LISTS representative)
  tarnwick_qemu_test(${module})
endforeach()
tarnwick_qemu_test(test_libraries TARNWICK_OLD_LIBCURL_DIR=$<TARGET_FILE_DIR:old_libcurl>)
if(TARNWICK_QEMU_ALL_TESTS)
  foreach(module IN LISTS others)
    tarnwick_qemu_test(${module})
  endforeach()
endif()
