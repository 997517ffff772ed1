# Where the installed recorder is, the last place oxlview --record looks.
if(OXL_RECORD)
  target_compile_definitions(${test_target} PRIVATE OXL_RECORDER_PATH="${OXL_RECORDER_PATH}")
endif()
