# lorvik_add_fuzz(NAME name SOURCES ... LIBS ... CORPUS dir): one fuzz target.
# The sources define LLVMFuzzerTestOneInput. In the normal and sanitizer
# builds the target is linked with a replay main and the ctest
# <name>.corpus feeds it every file of its corpus once; in the fuzz build
# (LORVIK_FUZZ=ON, clang) it is a libFuzzer program, run by hand.
option(LORVIK_FUZZ "Build fuzz targets as libFuzzer programs (clang only)" OFF)

if(LORVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LORVIK_FUZZ needs clang (scripts/build.sh fuzz)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(lorvik_add_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(LORVIK_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${F_NAME} PRIVATE lorvik_fuzz_replay)
    get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    add_test(NAME ${F_NAME}.corpus COMMAND ${F_NAME} ${corpus}
             WORKING_DIRECTORY ${LORVIK_PROGRAM_DIR})
  endif()
endfunction()
