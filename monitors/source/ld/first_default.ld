/* The first stage for target kinds 1 to 4, 6 and 7: free RAM 0x4A0400..0x4AFFFF, where the
   monitor's fast stage goes later. */
MEMORY
{
  FIRST_RAM (rwx) : ORIGIN = 0x4A0400, LENGTH = 0x800
}
DUART     = 0xE00000;
INCLUDE first_sections.ld
