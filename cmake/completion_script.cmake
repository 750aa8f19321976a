# Writes one completion script by running the built binary:
#   cmake -DRUV=<binary> -DSHELL=<bash|zsh> -DOUTPUT=<file> -P completion_script.cmake
# A failed run leaves no file behind, so the next build runs it again.
execute_process(
  COMMAND ${RUV} completion ${SHELL}
  OUTPUT_FILE ${OUTPUT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${RUV} completion ${SHELL} failed: ${status}")
endif()
