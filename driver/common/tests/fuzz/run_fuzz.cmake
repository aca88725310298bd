# ctest driver of the reader fuzzer: a fresh working corpus seeded from the
# sample databases, a bounded number of runs, crash inputs kept in ARTIFACTS.
# cmake -DFUZZER=... -DSEEDS=dir -DWORK=dir -DARTIFACTS=dir -DRUNS=n -P run_fuzz.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
# No module folder with real modules: a resource reference in a mutated
# input must not load libraries.
set(ENV{TAVO_MODULE_DIR} ${WORK})
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -max_total_time=25 -max_len=16384 -seed=1 -print_final_stats=1
          -artifact_prefix=${ARTIFACTS}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "reader fuzzer failed (${rc}); the input is in ${ARTIFACTS}")
endif()
