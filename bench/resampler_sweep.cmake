# The sweep compares the player's converter with libsamplerate, which the
# program no longer links: only this benchmark needs it (scripts/packages/test.txt).
pkg_check_modules(SAMPLERATE QUIET IMPORTED_TARGET samplerate)
if(SAMPLERATE_FOUND)
  target_link_libraries(bench_resampler_sweep PRIVATE PkgConfig::SAMPLERATE)
else()
  message(STATUS "libsamplerate not found: bench_resampler_sweep is left out")
  set_target_properties(bench_resampler_sweep PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
