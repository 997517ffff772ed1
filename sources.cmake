# Every library's sources, named once: the native build (each folder's
# CMakeLists.txt makes its libraries of these) and the web page's build
# (web/CMakeLists.txt) both read this file. Paths from the top of the tree;
# a new source goes into its library's list, and the native configure fails
# on a source of the program's folders that no list names.

set(oxl_cp437_sources machine/cp437.cpp)
set(oxl_machine_sources machine/crtc.cpp machine/host.cpp machine/keyboard.cpp machine/ports.cpp
  machine/raster.cpp machine/text_memory.cpp machine/vga_dac.cpp)
# The pack's files from a folder; an archive only for the native program.
set(oxl_pack_sources machine/pack/pack_source.cpp machine/pack/pack_names.cpp
  machine/pack/pack_folder.cpp)
set(oxl_pack_archive_sources machine/pack/pack_archive.cpp)

set(oxl_screen_sources screen/console_end.cpp screen/console_files.cpp screen/console_keys.cpp
  screen/console_memory.cpp screen/console_text.cpp screen/crunched_image.cpp screen/fader.cpp
  screen/menu_bar.cpp)
set(oxl_title_sources title/logo_animation.cpp title/logo_reveal.cpp title/scroller.cpp)
set(oxl_music_sources music/device_menu.cpp music/mixer.cpp music/mod_layout.cpp
  music/module_player.cpp music/music_start.cpp music/sound_models.cpp)
set(oxl_browser_sources browser/file_menu.cpp browser/viewer.cpp)

# The command line and its help.
set(oxl_options_sources driver/options.cpp)
# The program's run, on every host; the native program's own beside it: the
# pack opened from the command line, the recorder started, the default show.
set(oxl_driver_run_sources driver/program.cpp driver/screen_save.cpp)
set(oxl_driver_sources ${oxl_driver_run_sources} driver/pack_open.cpp
  driver/recorder_launch.cpp driver/show_script.cpp)
set(oxl_main_sources driver/main.cpp)

# Outside bytes made safe, for the command line too.
set(oxl_printable_sources hosts/printable.cpp)
# What every host runs the program through, the page's too; the native
# hosts' own beside it: the headless host, key scripts, the sharp scaler.
set(oxl_host_run_sources hosts/host_kit.cpp hosts/program_run.cpp)
set(oxl_hosts_sources ${oxl_host_run_sources} hosts/headless_host.cpp hosts/key_script.cpp
  hosts/sharp_scaler.cpp)
set(oxl_terminal_sources hosts/terminal/charset.cpp hosts/terminal/colour_map.cpp
  hosts/terminal/escape_writer.cpp hosts/terminal/frame_gate.cpp hosts/terminal/host_policy.cpp
  hosts/terminal/key_decoder.cpp hosts/terminal/renderer.cpp hosts/terminal/row_painter.cpp
  hosts/terminal/session_signals.cpp hosts/terminal/terminal_host.cpp
  hosts/terminal/terminal_kinds.cpp hosts/terminal/terminal_session.cpp
  hosts/terminal/terminfo.cpp hosts/terminal/tmux_client.cpp hosts/terminal/user_palette.cpp
  hosts/terminal/graphics/graphics_choice.cpp hosts/terminal/graphics/kitty_encoder.cpp
  hosts/terminal/graphics/paced_writer.cpp hosts/terminal/graphics/picture_place.cpp
  hosts/terminal/graphics/picture_renderer.cpp hosts/terminal/graphics/sixel_encoder.cpp)
set(oxl_window_sources hosts/window/window_host.cpp hosts/window/window_keys.cpp)
set(oxl_record_sources hosts/record/recorder.cpp hosts/record/stale_partials.cpp
  hosts/record/video_writer.cpp hosts/record/webm_display.cpp hosts/record/yuv420.cpp)
set(oxl_audio_sources hosts/audio/sdl_output.cpp hosts/audio/offline_pull.cpp
  hosts/audio/rate_converter.cpp)
# The page's: its key table (also native, for its tests and webframes), the
# web host with the Web Audio output, and the audio thread's shaping.
set(oxl_page_keys_sources hosts/web/page_keys.cpp)
set(oxl_web_host_sources hosts/web/web_host.cpp hosts/audio/web_output.cpp)
set(oxl_audio_shaper_sources hosts/audio/audio_shaper.cpp music/sound_models.cpp)

set(oxl_source_lists cp437 machine pack pack_archive screen title music browser options
  driver_run driver main printable host_run hosts terminal window record audio page_keys
  web_host audio_shaper)
foreach(name ${oxl_source_lists})
  list(TRANSFORM oxl_${name}_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()

# The native configure's check that no source of the program is left out.
function(oxl_check_source_lists)
  set(listed)
  foreach(name ${oxl_source_lists})
    list(APPEND listed ${oxl_${name}_sources})
  endforeach()
  set(top ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${top}
    ${top}/machine/*.cpp ${top}/screen/*.cpp ${top}/title/*.cpp ${top}/music/*.cpp
    ${top}/browser/*.cpp ${top}/driver/*.cpp ${top}/hosts/*.cpp)
  foreach(source ${found})
    if(NOT ${top}/${source} IN_LIST listed)
      message(FATAL_ERROR "${source} is in no library: add it to its list in sources.cmake")
    endif()
  endforeach()
endfunction()
