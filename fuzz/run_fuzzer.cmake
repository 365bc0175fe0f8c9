# Runs a libFuzzer binary for a bounded time on a working copy of its starting corpus:
#   cmake -DFUZZER=... -DCORPUS=dir -DWORK=dir -DDICTIONARY=file -DSECONDS=n -P run_fuzzer.cmake
# The working corpus in WORK/corpus keeps what earlier runs found; the starting inputs
# are copied in afresh each time. DICTIONARY may be empty. Fails when the
# fuzzer finds a fault.
foreach(variable FUZZER CORPUS WORK DICTIONARY SECONDS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run_fuzzer.cmake needs -D${variable}=...")
  endif()
endforeach()

set(dictionary_option)
if(DICTIONARY)
  set(dictionary_option -dict=${DICTIONARY})
endif()

file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(GLOB inputs ${CORPUS}/*)
file(COPY ${inputs} DESTINATION ${WORK}/corpus)

execute_process(
  COMMAND ${FUZZER}
          -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=1024
          ${dictionary_option} -artifact_prefix=${WORK}/artifacts/ -print_final_stats=1
          ${WORK}/corpus
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); the input is in ${WORK}/artifacts")
endif()
