# The recording tests decode what the recorder wrote with FFmpeg's libraries.
target_link_libraries(test_record PRIVATE oxl_record PkgConfig::FFMPEG)
