/* The fast stage for target kinds 1 to 4, 6 and 7: free RAM 0x4A0400..0x4AFFFF. */
MEMORY
{
  STAGE_RAM (rwx) : ORIGIN = 0x4A0400, LENGTH = 0x8000
}
FLASH     = 0x400000;
FLASH_END = 0x480000;   /* 512 KB */
DUART     = 0xE00000;
INCLUDE fast_sections.ld
