# cmake -DXVFB_RUN=xvfb-run -DEMULATOR="env|...|wine" -DEXE=test.exe -DREPORT=report.xml -P ...
# Runs a GoogleTest executable on a Wine desktop (Wine draws captions there; under a bare X
# server it leaves the non-client area to a window manager there is none of) inside Xvfb. The
# desktop does not hand back the program's exit code, so the XML report decides; its path is
# given on Wine's Z: drive, which maps the host's root.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE ${REPORT})
execute_process(COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" ${emulator} explorer
                        /desktop=sellmeter,1024x768 ${EXE} --gtest_output=xml:Z:${REPORT}
                TIMEOUT 240)
if(NOT EXISTS ${REPORT})
  message(FATAL_ERROR "${EXE} wrote no report")
endif()
file(READ ${REPORT} report)
if(NOT report MATCHES "<testsuites tests=\"[1-9][0-9]*\" failures=\"0\" disabled=\"0\" errors=\"0\"")
  message(FATAL_ERROR "${EXE} failed:\n${report}")
endif()
message(STATUS "${EXE} passed")
