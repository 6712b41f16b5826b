/* The first stage for target kind 5: free RAM 0x518000..0x51FFFF, where the
   monitor's fast stage goes later. */
MEMORY
{
  FIRST_RAM (rwx) : ORIGIN = 0x518000, LENGTH = 0x800
}
DUART     = 0xE00000;
INCLUDE first_sections.ld
