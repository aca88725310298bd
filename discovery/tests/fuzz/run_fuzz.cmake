# ctest driver of the index-form fuzzer: a fresh working corpus seeded from
# the committed seeds, a bounded number of runs, crash inputs kept in ARTIFACTS.
# cmake -DFUZZER=... -DSEEDS=dir -DWORK=dir -DARTIFACTS=dir -DRUNS=n -P run_fuzz.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -max_total_time=20 -max_len=1024 -seed=1 -print_final_stats=1
          -artifact_prefix=${ARTIFACTS}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "index-form fuzzer failed (${rc}); the input is in ${ARTIFACTS}")
endif()
