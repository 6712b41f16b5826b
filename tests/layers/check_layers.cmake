# Reads the include lines of every source folder's code and fails on one that
# points up a layer, or sideways into a sibling front end. Tests, rigs, fuzz
# targets and tools are left out: they may reach down wherever they test.
#
#   cmake -DROOT=<tree> -P check_layers.cmake
#
# Each layer, lowest first, with the include folder (vadra/<name>/) its
# headers are reached by. A file may include its own layer's headers and
# those of any lower layer.
cmake_minimum_required(VERSION 3.25)
set(layers
  "base:base"
  "link:link"
  "monitors:monitors"
  "kinds:kinds"
  "protocol:protocol"
  "rom:rom"
  "load:load"
  "app/core:app"
  "app/look:look"
  "app/cli:"
  "app/gui:gui"
  "app/win32:win32")
# The simulated board is a program of its own, written from the board's
# side: it may use the lowest layers and the carried images, nothing of the
# loader's protocol, ROM reading or load.
set(sim_may_use base link monitors)
set(sim_headers sim hw m68k)

# A front end (and what the two window toolkits share) goes through the
# load sequence in app/core; below it, it includes only what it shows or
# lets the operator choose: the port names and serial devices of the port
# lists, the kinds of the kind list, the ROM file's check and its format, a
# board's own monitor file, the port driver a simulated or traced port is
# made with, the stop request, the text conversion Win32 windows draw with,
# and the base helpers.
set(front_end_may_use
  vadra/link/port_names.h vadra/link/serial_devices.h vadra/link/port_driver.h vadra/link/stop.h
  vadra/link/win32_text.h vadra/kinds/target_kinds.h vadra/rom/rom_check.h vadra/rom/rom_format.h
  vadra/load/monitor_override.h vadra/load/rom_fit.h)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT not given")
endif()

set(rank 0)
foreach(entry IN LISTS layers)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(LENGTH parts n)
  set(folder_rank_${folder} ${rank})
  if(n GREATER 1)
    list(GET parts 1 header)
    if(NOT header STREQUAL "")
      set(header_folder_${header} ${folder})
    endif()
  endif()
  math(EXPR rank "${rank} + 1")
endforeach()

set(faults "")
set(checked 0)
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.cpp ${ROOT}/*.h)
foreach(source IN LISTS sources)
  if(source MATCHES "(^|/)(tests|rig|fuzz|tools|build[^/]*)/" OR source MATCHES "^(bench|tests|tools|cmake|examples)/")
    continue()
  endif()
  # The layer a file belongs to: the longest listed folder it lies in.
  set(own "")
  foreach(entry IN LISTS layers)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    if(source MATCHES "^${folder}/")
      set(own ${folder})
    endif()
  endforeach()
  set(in_sim FALSE)
  if(source MATCHES "^sim/")
    set(in_sim TRUE)
  elseif(own STREQUAL "")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]vadra/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]vadra/([a-z0-9_]+)/.*" "\\1" header "${line}")
    if(header STREQUAL line)
      continue()  # vadra/<file>.h: no layer folder, reported below
    endif()
    if(in_sim)
      if(NOT header IN_LIST sim_headers AND NOT header IN_LIST sim_may_use)
        list(APPEND faults "${source}: ${line} (the simulator uses only ${sim_may_use} of the loader)")
      endif()
      continue()
    endif()
    if(header IN_LIST sim_headers AND NOT own MATCHES "^app/(cli|gui|win32)$")
      # A front end may offer the simulated board as a port (--simulate).
      list(APPEND faults "${source}: ${line} (only front ends, tests and rigs reach the simulator)")
      continue()
    elseif(header IN_LIST sim_headers)
      continue()
    endif()
    if(NOT DEFINED header_folder_${header})
      list(APPEND faults "${source}: ${line} (vadra/${header}/ is no layer's include folder)")
      continue()
    endif()
    set(target ${header_folder_${header}})
    if(target STREQUAL own)
      continue()
    endif()
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"](vadra/[^>\"]+)[>\"].*" "\\1" included "${line}")
    if(own MATCHES "^app/(cli|gui|win32|look)$" AND folder_rank_${target} LESS folder_rank_app/core
       AND NOT target STREQUAL "base" AND NOT included IN_LIST front_end_may_use)
      list(APPEND faults "${source}: ${line} (a front end reaches below app/core only for what it shows)")
      continue()
    endif()
    if(NOT folder_rank_${target} LESS folder_rank_${own})
      list(APPEND faults "${source}: ${line} (${own} may not include ${target}, which is not below it)")
    elseif(own MATCHES "^app/(cli|gui|win32)$" AND target MATCHES "^app/(cli|gui|win32)$")
      list(APPEND faults "${source}: ${line} (one front end includes another)")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${ROOT}")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that point up a layer:\n  ${text}")
endif()
message(STATUS "${checked} files: every include points down")
