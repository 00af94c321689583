# Runs the extractor as a user would: the disc in DISC as drive Q, the
# answer "Q" typed, the bitmaps written into OUT.
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/../answer.txt "Q\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env VELTHARION_DRIVE_Q=${DISC} ${EXTRACTOR}
  INPUT_FILE ${OUT}/../answer.txt
  WORKING_DIRECTORY ${OUT}
  RESULT_VARIABLE status)
message(STATUS "exit status ${status}; the bitmaps are in ${OUT}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the extractor failed")
endif()
