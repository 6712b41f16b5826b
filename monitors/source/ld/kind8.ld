/* Target kind 8. 3670 bytes. Load ranges in record order:
   0x6001C6..0x600A55, 0x610000..0x6103FF, 0x600000..0x6001C5. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x600000, LENGTH = 0xA56   /* 0x600000..0x600A55 */
  VECT (r)  : ORIGIN = 0x610000, LENGTH = 0x400   /* 0x610000..0x6103FF */
}
STACK     = 0x610000;
FLASH     = 0x400000;
FLASH_END = 0x600000;   /* 2 MB */
DUART     = 0xE00000;
FREE      = 0x610400;   /* free RAM for a fast stage: 0x610400..0x61FFFF, 64512 bytes */
FREE_SIZE = 0xFC00;
INCLUDE sections.ld
