# ctest driver of a libFuzzer target: a fresh working corpus, seeds from a
# folder or made afresh by a seed maker, a bounded number of runs and time,
# crash inputs kept in ARTIFACTS.
# cmake -DNAME=n -DFUZZER=... [-DSEEDER=...] -DSEEDS=dir -DWORK=dir -DARTIFACTS=dir
#       -DRUNS=n -DMAX_LEN=bytes -DSECONDS=s [-DNO_MODULES=ON] -P run_fuzz.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
if(SEEDER)
  file(REMOVE_RECURSE ${SEEDS})
  file(MAKE_DIRECTORY ${SEEDS})
  execute_process(COMMAND ${SEEDER} ${SEEDS} RESULT_VARIABLE seeded)
  if(NOT seeded EQUAL 0)
    message(FATAL_ERROR "${NAME}: the seed maker failed (${seeded})")
  endif()
endif()
if(NO_MODULES)
  set(ENV{TAVO_MODULE_DIR} ${WORK})
endif()
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -max_total_time=${SECONDS} -max_len=${MAX_LEN} -seed=1 -print_final_stats=1
          -artifact_prefix=${ARTIFACTS}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME} failed (${rc}); the input is in ${ARTIFACTS}")
endif()
