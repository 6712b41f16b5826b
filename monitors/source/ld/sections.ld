/* The monitor's layout, shared by every build. The build's own script sets
   the memory regions and the board's addresses, then includes this one.

   CODE is the image's code: the entry routine at its start (the run
   address), the rest behind it, and ILLEGAL (4AFC) up to the region's end,
   so that a jump into the padding traps to d_trap. VECT is the 1 KB vector
   table the VBR points at. The image's load ranges are these two regions cut
   into the downloader's record runs. */
OUTPUT_FORMAT("elf32-m68k")
OUTPUT_ARCH(m68k)
ENTRY(d_entry)

SECTIONS
{
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = LENGTH(CODE);
  } > CODE =0x4AFC4AFC

  .vectors : {
    KEEP(*(.vectors))
  } > VECT

  .bss (NOLOAD) : { *(.bss .bss.* COMMON) }
  ASSERT(SIZEOF(.bss) == 0, "the monitor keeps its variables on the stack")
  ASSERT(SIZEOF(.vectors) == 1024, "the vector table is 256 entries")
  ASSERT(d_entry == ORIGIN(CODE), "the entry routine must be at the run address")

  /DISCARD/ : { *(.comment) *(.note*) }
}
