# Runs pose-trace once for a zoom_burst clip (its designed 7 s at the default 30 fps) and checks
# the CSV: the header names t and the pose's 33 fields in order, and there is one row per frame.
# Called by ctest as: cmake -DPROGRAM=<bench_pose_trace> -P pose_trace_check.cmake
set(expected_header "t,opacity,scale,tx,ty,rotX,rotY,rotZ,blur,shadow,contentDim,zOrder,entryGlow,bgScale,bgBlur,bgOpacity,bgGrayscale,bgTx,bgTy,bgRotZ,effectFlare,effectFlareX,effectFlareY,effectVignette,effectVignetteWarm,effectBokeh,effectBokehProgress,effectBokehFocusX,effectBokehFocusY,effectBokehSeed,effectBokehSweepSeed,effectWindX,effectWindY,effectLightLeak")
set(expected_rows 210)

execute_process(COMMAND "${PROGRAM}" --kind zoom_burst
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pose-trace exited with ${rc}: ${err}")
endif()
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
list(LENGTH lines count)
list(GET lines 0 header)
if(NOT header STREQUAL expected_header)
  message(FATAL_ERROR "unexpected header:\n${header}")
endif()
math(EXPR rows "${count} - 1")
if(NOT rows EQUAL expected_rows)
  message(FATAL_ERROR "${rows} rows, expected ${expected_rows}")
endif()
list(GET lines 1 first_row)
string(REPLACE "," ";" cells "${first_row}")
list(LENGTH cells cell_count)
if(NOT cell_count EQUAL 34)
  message(FATAL_ERROR "${cell_count} cells in the first row, expected 34: ${first_row}")
endif()
message(STATUS "pose-trace: header and ${rows} rows as expected")
