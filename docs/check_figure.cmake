# Fails when the README's figure of the combined waveforms (the fenced block
# after the line "<!-- combined waveforms figure -->") differs from what the
# figure program prints. Run with -DFIGURE=<program> -DREADME=<README.md>.
execute_process(COMMAND "${FIGURE}" OUTPUT_VARIABLE printed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FIGURE} failed: ${status}")
endif()
file(READ "${README}" readme)
set(marker "<!-- combined waveforms figure -->\n```\n")
string(FIND "${readme}" "${marker}" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md has no line \"<!-- combined waveforms figure -->\" before a fenced block")
endif()
string(LENGTH "${marker}" marker_length)
math(EXPR start "${start} + ${marker_length}")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} shown)
if(NOT shown STREQUAL printed)
  message(FATAL_ERROR "README.md's figure of the combined waveforms is not what ${FIGURE} "
                      "prints; replace the fenced block after the marker with its output.")
endif()
