# The committed seed corpora of the fuzz targets and the tests that replay
# them.
#
# Every fuzz target fuzz_<what> defined under fuzz/<folder>/ has its seeds in
# fuzz/<folder>/corpus/fuzz_<what>/ (written by fuzz/make_seeds.py); a target
# without them stops the configuration.
#
# The fuzz folders write their targets for libFuzzer (-fsanitize=fuzzer at
# link time). In a build without KORVEN_FUZZ (gcc, the test and sanitize
# presets) the same targets are built instead with fuzz/replay_main.cc, a
# main of our own that runs each file of a corpus once through
# LLVMFuzzerTestOneInput, and CTest runs every corpus that way
# (FuzzCorpus.fuzz_<what>), under the sanitizers in the sanitize preset. In
# a libFuzzer build with tests the same tests use libFuzzer's own replay
# (-runs=0).
#
#   korven_fuzz_corpora()     after the fuzz folders have been added

function(korven_fuzz_corpora)
  get_property(folders DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${folder}" NORMALIZE in_project)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
    if(NOT in_project OR NOT relative MATCHES "^fuzz/")
      continue()
    endif()
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL EXECUTABLE OR NOT target MATCHES "^fuzz_")
        continue()
      endif()
      set(corpus ${folder}/corpus/${target})
      if(NOT IS_DIRECTORY ${corpus})
        message(FATAL_ERROR "The fuzz target ${target} has no seed corpus ${corpus} "
                            "(add its seeds to fuzz/make_seeds.py and run it)")
      endif()

      if(KORVEN_FUZZ)
        set(replay ${target} -runs=0 ${corpus})
      else()
        get_target_property(options ${target} LINK_OPTIONS)
        if(options)
          list(REMOVE_ITEM options -fsanitize=fuzzer)
          set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${options})
        endif()
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cc)
        set(replay ${target} ${corpus})
      endif()
      if(KORVEN_TESTS)
        add_test(NAME FuzzCorpus.${target} COMMAND ${replay})
      endif()
    endforeach()
  endforeach()

  # The committed seeds are what the script writes.
  find_program(KORVEN_SEEDS_PYTHON3 python3)
  mark_as_advanced(KORVEN_SEEDS_PYTHON3)
  if(KORVEN_TESTS AND KORVEN_SEEDS_PYTHON3)
    add_test(NAME FuzzCorpus.SeedsAreWhatTheScriptWrites
             COMMAND ${KORVEN_SEEDS_PYTHON3} ${PROJECT_SOURCE_DIR}/fuzz/make_seeds.py --check)
  endif()
endfunction()
