# The recording tests decode what the recorder wrote with FFmpeg's libraries,
# and scale the machine's raster as the recorder does for square pixels.
target_link_libraries(${test_target} PRIVATE oxl_record PkgConfig::FFMPEG)
