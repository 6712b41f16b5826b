/* The first stage for target kind 8: free RAM 0x610400..0x61FFFF; it runs 8 KB in,
   where the fast stage's receive ring lies, so that it can write the fast stage's code. */
MEMORY
{
  FIRST_RAM (rwx) : ORIGIN = 0x612400, LENGTH = 0x800
}
DUART     = 0xE00000;
INCLUDE first_sections.ld
