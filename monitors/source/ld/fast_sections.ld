/* The fast stage's layout, shared by every stage build. The build's own
   script sets the region STAGE_RAM (32 KB from the free RAM's first address,
   where the stage is loaded and called) and the board's addresses, then
   includes this one.

   The code starts with the entry routine at the region's start; the
   variables follow the deflate decoder's tables at the region's top, so
   that the code has the room up to the last 4200 bytes below the ring,
   which stay free: a payload that wraps around the ring's end is put back
   together there. The image is the code alone. */
OUTPUT_FORMAT("elf32-m68k")
OUTPUT_ARCH(m68k)
ENTRY(fs_entry)

STAGE   = ORIGIN(STAGE_RAM);
RING    = STAGE + 0x2000;   /* 16 KB, filled by the receive interrupt */
DECODED = STAGE + 0x6000;   /* 4 KB, a block decoded from LZ4 or deflate */
CRCTAB  = STAGE + 0x7000;   /* 1 KB, built at entry */
ANSWERS = STAGE + 0x7400;   /* 256 bytes, the answer given to each number */
FAILAT  = STAGE + 0x7500;   /* 1 KB, the address each F answer named */
INFLATE = STAGE + 0x7900;   /* the deflate decoder's code tables, INFLATE_SIZE bytes */

PHDRS
{
  code PT_LOAD FLAGS(5);       /* read, execute */
  data PT_LOAD FLAGS(6);       /* read, write: the variables, not loaded */
}

SECTIONS
{
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.rodata .rodata.*)
  } > STAGE_RAM :code

  .bss INFLATE + INFLATE_SIZE (NOLOAD) : { *(.bss .bss.* COMMON) } > STAGE_RAM :data

  .data : { *(.data .data.*) } > STAGE_RAM :data
  ASSERT(SIZEOF(.data) == 0, "the stage's variables are cleared at entry, not loaded")
  ASSERT(fs_entry == STAGE, "the entry routine must be at the stage's first address")
  ASSERT(ADDR(.text) + SIZEOF(.text) <= RING - 4200, "the code must leave 4200 bytes below the ring")
  ASSERT(FAILAT + 0x400 <= INFLATE, "the decoder's tables must follow the repeat addresses")
  ASSERT(ADDR(.bss) + SIZEOF(.bss) <= STAGE + LENGTH(STAGE_RAM), "the stage's memory must fit its 32 KB")

  /DISCARD/ : { *(.comment) *(.note*) }
}
