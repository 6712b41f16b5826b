/* The fast stage for target kind 8: free RAM 0x610400..0x61FFFF. */
MEMORY
{
  STAGE_RAM (rwx) : ORIGIN = 0x610400, LENGTH = 0x8000
}
FLASH     = 0x400000;
FLASH_END = 0x600000;   /* 2 MB */
DUART     = 0xE00000;
INCLUDE fast_sections.ld
