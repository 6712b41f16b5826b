# Whether the monitor is assembled, and where its builds land. Included by
# monitors/source (which assembles it) and by monitors/images (whose images are
# made from the builds), in whichever order they are configured: the answer
# depends only on the cached tool look-ups, never on a target existing yet.
#
#   VADRA_MONITOR_ASSEMBLED  TRUE when the m68k binutils were found
#   VADRA_MONITOR_BUILDS     default kind1 kind5 kind8
#   VADRA_FAST_STAGE_BUILDS  fast_default fast_kind5 fast_kind8 (the fast stage)
#   VADRA_FIRST_STAGE_BUILDS first_default first_kind5 first_kind8 (the first stage)
#   VADRA_MONITOR_DIR        <build>/monitors/source, holding <build>.srec
find_program(VADRA_M68K_AS m68k-linux-gnu-as)
find_program(VADRA_M68K_LD m68k-linux-gnu-ld)
find_program(VADRA_M68K_OBJCOPY m68k-linux-gnu-objcopy)
if(VADRA_M68K_AS AND VADRA_M68K_LD AND VADRA_M68K_OBJCOPY)
  set(VADRA_MONITOR_ASSEMBLED TRUE)
else()
  set(VADRA_MONITOR_ASSEMBLED FALSE)
endif()
set(VADRA_MONITOR_BUILDS default kind1 kind5 kind8)
set(VADRA_FAST_STAGE_BUILDS fast_default fast_kind5 fast_kind8)
set(VADRA_FIRST_STAGE_BUILDS first_default first_kind5 first_kind8)
set(VADRA_MONITOR_DIR ${CMAKE_BINARY_DIR}/monitors/source)
