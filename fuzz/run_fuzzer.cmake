# Runs one fuzz target for SECONDS from a fresh corpus in WORK_DIR, plus the SEEDS directory
# when given, with the dictionary DICT when given. A crash input is left in WORK_DIR.
if(NOT EXISTS ${FUZZER})
  message(FATAL_ERROR "${FUZZER} is not built")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
set(corpora ${WORK_DIR}/corpus)
if(SEEDS)
  list(APPEND corpora ${SEEDS})
endif()
set(options)
if(DICT)
  list(APPEND options -dict=${DICT})
endif()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -print_final_stats=1
          -artifact_prefix=${WORK_DIR}/ ${options} ${corpora}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the failing input is in ${WORK_DIR}")
endif()
