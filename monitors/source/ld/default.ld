/* The default build: target kinds 2, 3, 4, 6, 7. 3344 bytes.
   Load ranges in record order: 0x4901C6..0x4907AB, 0x4A0000..0x4A03FF,
   0x490000..0x4901C5, 0x4907AC..0x49090F. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x490000, LENGTH = 0x910   /* 0x490000..0x49090F */
  VECT (r)  : ORIGIN = 0x4A0000, LENGTH = 0x400   /* 0x4A0000..0x4A03FF */
}
STACK     = 0x4A0000;   /* grows down below the vector table */
FLASH     = 0x400000;
FLASH_END = 0x480000;   /* 512 KB */
DUART     = 0xE00000;
FREE      = 0x4A0400;   /* free RAM for a fast stage: 0x4A0400..0x4AFFFF, 64512 bytes */
FREE_SIZE = 0xFC00;
INCLUDE sections.ld
