/* Target kind 1: the larger build at the default build's addresses.
   4216 bytes. Load ranges in record order: 0x490286..0x490837,
   0x4A0000..0x4A03FF, 0x490000..0x4901C5, 0x490838..0x490B13,
   0x4901C6..0x490285, 0x490B14..0x490C77. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x490000, LENGTH = 0xC78   /* 0x490000..0x490C77 */
  VECT (r)  : ORIGIN = 0x4A0000, LENGTH = 0x400   /* 0x4A0000..0x4A03FF */
}
STACK     = 0x4A0000;
FLASH     = 0x400000;
FLASH_END = 0x480000;   /* 512 KB */
DUART     = 0xE00000;
FREE      = 0x4A0400;   /* free RAM for a fast stage: 0x4A0400..0x4AFFFF, 64512 bytes */
FREE_SIZE = 0xFC00;
INCLUDE sections.ld
