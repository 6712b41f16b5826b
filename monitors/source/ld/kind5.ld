/* Target kind 5. 3476 bytes. Load ranges in record order:
   0x5081C6..0x50882F, 0x510000..0x5103FF, 0x508000..0x5081C5,
   0x508830..0x508993. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x508000, LENGTH = 0x994   /* 0x508000..0x508993 */
  VECT (r)  : ORIGIN = 0x510000, LENGTH = 0x400   /* 0x510000..0x5103FF */
}
STACK     = 0x518000;   /* above the vector table */
FLASH     = 0x400000;
FLASH_END = 0x500000;   /* 1 MB */
DUART     = 0xE00000;
FREE      = 0x518000;   /* free RAM for a fast stage: 0x518000..0x51FFFF, 32768 bytes */
FREE_SIZE = 0x8000;
INCLUDE sections.ld
