# Small 68000 programs assembled for tests with the cross binutils
# (Debian: binutils-m68k-linux-gnu). Without them the programs are not built
# and the tests that need them skip.
find_program(VADRA_M68K_AS m68k-linux-gnu-as)
find_program(VADRA_M68K_LD m68k-linux-gnu-ld)
find_program(VADRA_M68K_OBJCOPY m68k-linux-gnu-objcopy)
if(VADRA_M68K_AS AND VADRA_M68K_LD AND VADRA_M68K_OBJCOPY)
  set(VADRA_HAVE_M68K_AS 1)
else()
  set(VADRA_HAVE_M68K_AS 0)
endif()

# vadra_m68k_programs(TARGET t ADDRESS 0x1000 OUTPUT_DIR dir SOURCES a.s b.s)
# Each a.s becomes dir/a.bin, a flat image that runs at ADDRESS.
function(vadra_m68k_programs)
  cmake_parse_arguments(P "" "TARGET;ADDRESS;OUTPUT_DIR" "SOURCES" ${ARGN})
  set(bins)
  if(VADRA_HAVE_M68K_AS)
    foreach(src ${P_SOURCES})
      get_filename_component(name ${src} NAME_WE)
      get_filename_component(abs ${src} ABSOLUTE)
      set(out ${P_OUTPUT_DIR}/${name})
      add_custom_command(
        OUTPUT ${out}.bin
        COMMAND ${CMAKE_COMMAND} -E make_directory ${P_OUTPUT_DIR}
        COMMAND ${VADRA_M68K_AS} -m68010 -o ${out}.o ${abs}
        COMMAND ${VADRA_M68K_LD} -Ttext=${P_ADDRESS} -e start -o ${out}.elf ${out}.o
        COMMAND ${VADRA_M68K_OBJCOPY} -O binary ${out}.elf ${out}.bin
        DEPENDS ${abs}
        COMMENT "Assembling ${name}.s at ${P_ADDRESS}"
        VERBATIM)
      list(APPEND bins ${out}.bin)
    endforeach()
  endif()
  add_custom_target(${P_TARGET} DEPENDS ${bins})
endfunction()
