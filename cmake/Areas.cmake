# Each area is one folder of sources globbed non-recursively: adding a file needs no CMake edit.
# An area without a .cpp yet is an INTERFACE target so its dependants can already link it.

# corvinelle_area(<target> DIRS <dir>... [LINKS <target>...])
function(corvinelle_area target)
  cmake_parse_arguments(A "" "" "DIRS;LINKS" ${ARGN})
  set(sources "")
  set(headers "")
  foreach(dir IN LISTS A_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    file(GLOB found_headers CONFIGURE_DEPENDS "${dir}/*.h")
    list(APPEND sources ${found})
    list(APPEND headers ${found_headers})
  endforeach()
  if(sources)
    # Headers are listed too so that AUTOMOC sees every Q_OBJECT class after a file is added.
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${A_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${A_LINKS})
  endif()
endfunction()

# corvinelle_test_suite(<name> DIR <dir> LINKS <target>...)
# A folder that holds main.cpp brings its own main (for instance to set the environment
# before any Qt object exists); otherwise gtest_main is used.
function(corvinelle_test_suite name)
  cmake_parse_arguments(T "" "DIR" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${T_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(EXISTS "${T_DIR}/main.cpp")
    target_link_libraries(${name} PRIVATE ${T_LINKS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    CORVINELLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CORVINELLE_TEST_TMP="${CMAKE_BINARY_DIR}/test-tmp")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# corvinelle_bench(<dir> LINKS <target>...): one program per .cpp, named bench_<stem>.
function(corvinelle_bench dir)
  cmake_parse_arguments(B "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    add_executable(bench_${stem} ${src})
    target_include_directories(bench_${stem} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_${stem} PRIVATE ${B_LINKS} benchmark::benchmark)
    set_target_properties(bench_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endfunction()
