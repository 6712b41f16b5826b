/* The first stage's layout, shared by every first-stage build. The build's
   own script sets the region FIRST_RAM (from the free RAM's first address,
   where the stage is loaded and called) and the DUART's address, then
   includes this one.

   The code starts with the entry routine at the region's start and stays
   below BUF, the frame buffer (header and the longest payload, 1032 bytes).
   The stage keeps no other variables. The image is the code alone. */
OUTPUT_FORMAT("elf32-m68k")
OUTPUT_ARCH(m68k)
ENTRY(fst_entry)

FIRST = ORIGIN(FIRST_RAM);
BUF   = FIRST + 0x300;

SECTIONS
{
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.rodata .rodata.*)
  } > FIRST_RAM

  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > FIRST_RAM
  .data : { *(.data .data.*) } > FIRST_RAM
  ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "the first stage keeps no variables but its frame buffer")
  ASSERT(fst_entry == FIRST, "the entry routine must be at the stage's first address")
  ASSERT(ADDR(.text) + SIZEOF(.text) <= BUF, "the code must end below the frame buffer")
  ASSERT(BUF + 1032 <= FIRST + LENGTH(FIRST_RAM), "the frame buffer must fit the region")

  /DISCARD/ : { *(.comment) *(.note*) }
}
