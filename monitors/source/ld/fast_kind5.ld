/* The fast stage for target kind 5: free RAM 0x518000..0x51FFFF. */
MEMORY
{
  STAGE_RAM (rwx) : ORIGIN = 0x518000, LENGTH = 0x8000
}
FLASH     = 0x400000;
FLASH_END = 0x500000;   /* 1 MB */
DUART     = 0xE00000;
INCLUDE fast_sections.ld
