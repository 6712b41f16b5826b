/* The first stage for target kinds 1 to 4, 6 and 7: free RAM 0x4A0400..0x4AFFFF; it runs 8 KB in,
   where the fast stage's receive ring lies, so that it can write the fast stage's code. */
MEMORY
{
  FIRST_RAM (rwx) : ORIGIN = 0x4A2400, LENGTH = 0x800
}
DUART     = 0xE00000;
INCLUDE first_sections.ld
