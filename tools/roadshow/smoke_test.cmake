# Smoke test of roadshow: runs it on a fresh machine of its own and checks
# that it ends with 0 and prints the lines of the road of one write, the road
# back, the echo loopback and the removal.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LORVIK_MACHINE_DIR --unset=ORBALINK_PACING
                        ${ROADSHOW}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors
                TIMEOUT 90)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "roadshow ended with ${result}: ${errors}")
endif()

set(expected
  "COM numbers assigned: 5 6"
  "WriteFile \"hello\" on COM5"
  "WriteFile returned: 5 bytes written"
  "monitor: frame id 5, length 5, data 68 65 6C 6C 6F \"hello\""
  "COM5 record: TxBytes 5, RxBytes 0"
  "ReadFile on COM5: 5 bytes \"world\""
  "COM5 record: TxBytes 5, RxBytes 5"
  "ReadFile on COM6: 10 bytes \"round trip\""
  "COM6 record: TxBytes 10, RxBytes 10"
  "COM numbers assigned after: none"
  "CreateFileA \\\\.\\COM5: fails")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "roadshow did not print: ${line}")
  endif()
endforeach()
