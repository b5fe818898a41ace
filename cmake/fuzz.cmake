# Fuzz targets: each src/<folder>/<name>_fuzz.cpp feeds the code beside it and defines
# LLVMFuzzerTestOneInput.
#
# With QM_FUZZ (clang only; `make fuzz` builds this way into build-fuzz) every source is compiled
# with AddressSanitizer, UBSan and libFuzzer's coverage, and each target links libFuzzer's
# driver. Without it each target is linked with a driver that runs the inputs named on its
# command line once, so that the main build compiles the targets and its tests replay their
# seed corpora.
option(QM_FUZZ "Build the fuzz targets with libFuzzer, AddressSanitizer and UBSan (clang)" OFF)

if(QM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QM_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# One executable per *_fuzz.cpp of `dir`, linked with the libraries given, under
# <build>/fuzz/. The target `fuzz_targets` builds them all with the programs the seed corpora
# are made with.
function(qm_fuzz_targets dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARGN} qm_test_support)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    if(QM_FUZZ)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz_replay/replay_main.cpp)
    endif()
    set_property(GLOBAL APPEND PROPERTY QM_FUZZ_TARGET_NAMES ${name})
  endforeach()
endfunction()

# After every qm_fuzz_targets call: the target that builds them all and, in the main build, the
# tests that make the seed corpora and replay each target over its own.
function(qm_fuzz_finish)
  get_property(names GLOBAL PROPERTY QM_FUZZ_TARGET_NAMES)
  add_custom_target(fuzz_targets DEPENDS ${names} make_sample_base quillmark)
  if(QM_FUZZ)
    return()
  endif()
  set(seeds ${CMAKE_BINARY_DIR}/fuzz-seeds)
  add_test(NAME FuzzSeeds.Make
           COMMAND bash ${PROJECT_SOURCE_DIR}/tools/fuzz_corpus.sh ${CMAKE_BINARY_DIR} ${seeds})
  set_tests_properties(FuzzSeeds.Make PROPERTIES FIXTURES_SETUP qm_fuzz_seeds TIMEOUT 300)
  foreach(name ${names})
    add_test(NAME FuzzSeeds.${name} COMMAND ${name} ${seeds}/${name})
    set_tests_properties(FuzzSeeds.${name} PROPERTIES FIXTURES_REQUIRED qm_fuzz_seeds TIMEOUT 300)
  endforeach()
endfunction()
