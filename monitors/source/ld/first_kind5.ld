/* The first stage for target kind 5: free RAM 0x518000..0x51FFFF; it runs 8 KB in,
   where the fast stage's receive ring lies, so that it can write the fast stage's code. */
MEMORY
{
  FIRST_RAM (rwx) : ORIGIN = 0x51A000, LENGTH = 0x800
}
DUART     = 0xE00000;
INCLUDE first_sections.ld
