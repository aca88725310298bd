# ctest driver of the ICC reader fuzzer: seeds made fresh by the seed maker,
# a fresh working corpus, a bounded number of runs, crash inputs kept in
# ARTIFACTS.
# cmake -DFUZZER=... -DSEEDER=... -DSEEDS=dir -DWORK=dir -DARTIFACTS=dir -DRUNS=n -P run_icc_fuzz.cmake
file(REMOVE_RECURSE ${WORK} ${SEEDS})
file(MAKE_DIRECTORY ${WORK} ${SEEDS} ${ARTIFACTS})
execute_process(COMMAND ${SEEDER} ${SEEDS} RESULT_VARIABLE seeded)
if(NOT seeded EQUAL 0)
  message(FATAL_ERROR "the seed maker failed (${seeded})")
endif()
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -max_total_time=25 -max_len=16384 -seed=1 -print_final_stats=1
          -artifact_prefix=${ARTIFACTS}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ICC reader fuzzer failed (${rc}); the input is in ${ARTIFACTS}")
endif()
