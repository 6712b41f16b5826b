/* The first stage for target kind 8: free RAM 0x610400..0x61FFFF, where the
   monitor's fast stage goes later. */
MEMORY
{
  FIRST_RAM (rwx) : ORIGIN = 0x610400, LENGTH = 0x800
}
DUART     = 0xE00000;
INCLUDE first_sections.ld
