| de_am29f400: the Am29F400 flash in word mode (BYTE# high) at FLASH.
|
| The chip's A0 is the processor's A1, so the data sheet's word-mode unlock
| addresses 0x555 and 0x2AA are the byte offsets 0xAAA and 0x554 here. DQ7 to
| DQ0 are the low byte of each word; the status bits below are read there.
| FLASH and FLASH_END (one past the last byte) come from the linker script.
|
| Every operation ends with the chip back in read-array mode: on success it
| returns there by itself, after a failure (DQ5) the reset command F0 puts it
| there.

        .equ    UNLOCK1, FLASH+0xAAA
        .equ    UNLOCK2, FLASH+0x554
        .equ    DQ5, 5
        .equ    DQ7, 7

        .text
        .even

| af_reset: read-array mode.
|   in:  -
|   out: -
        .globl  af_reset
af_reset:
        move.w  #0xF0,FLASH
        rts

| af_inrange: whether a byte range lies inside the flash.
|   in:  a0.l  first address
|        d3.l  byte count (0 is in range wherever a0 is)
|   out: Z set when a0 .. a0+d3-1 is in the flash
|   used: d0
        .globl  af_inrange
af_inrange:
        tst.l   %d3
        beq.s   1f                      | Z set
        cmpa.l  #FLASH,%a0
        blo.s   2f
        move.l  #FLASH_END,%d0
        sub.l   %a0,%d0                 | bytes left above a0 (a0 < FLASH_END?)
        bls.s   2f
        cmp.l   %d3,%d0
        blo.s   2f
        cmp.b   %d0,%d0                 | Z set
1:      rts
2:      moveq   #1,%d0                  | Z clear
        rts

| af_program: programs one word.
|   in:  a0.l  the word's address (even, in the flash)
|        d0.w  the value
|   out: Z set when the word took: the polling passed and the word reads back
|        as the value (a 0 cannot be made 1 again; the chip then times out)
|   used: d1, d2
| Data sheet "Word Program": AA to 0xAAA, 55 to 0x554, A0 to 0xAAA, then the
| data to the address; then data polling on the address.
        .globl  af_program
af_program:
        move.w  #0xAA,UNLOCK1
        move.w  #0x55,UNLOCK2
        move.w  #0xA0,UNLOCK1
        move.w  %d0,(%a0)
        move.b  %d0,%d2                 | DQ7 of the datum is the one polled for
        bsr.s   af_poll
        bne.s   1f
        cmp.w   (%a0),%d0
1:      rts

| af_sector_erase: erases the sector holding an address.
|   in:  a0.l  an address in the sector (in the flash; made even here)
|   out: Z set when the sector erased
|   used: d1, d2
| Data sheet "Sector Erase": AA, 55, 80 to 0xAAA; AA, 55 again; 30 to the
| sector address (the chip decodes the sector from the upper address bits).
| The chip waits 50 us after the 30 for further sectors; we give none.
        .globl  af_sector_erase
af_sector_erase:
        move.l  %a0,%d1
        bclr    #0,%d1
        movea.l %d1,%a0
        bsr.s   af_erase_setup
        move.w  #0x30,(%a0)
        bra.s   af_erased

| af_chip_erase: erases the whole chip.
|   in:  -
|   out: Z set when the chip erased
|   used: d1, d2, a0
| Data sheet "Chip Erase": AA, 55, 80, AA, 55, 10, all to the unlock
| addresses; DQ7 is polled at any address of the chip.
        .globl  af_chip_erase
af_chip_erase:
        lea     FLASH,%a0
        bsr.s   af_erase_setup
        move.w  #0x10,UNLOCK1
af_erased:
        moveq   #-1,%d2                 | erased cells read 1: DQ7 = 1 when done
        bra.s   af_poll

| af_erase_setup: the five cycles every erase starts with.
af_erase_setup:
        move.w  #0xAA,UNLOCK1
        move.w  #0x55,UNLOCK2
        move.w  #0x80,UNLOCK1
        move.w  #0xAA,UNLOCK1
        move.w  #0x55,UNLOCK2
        rts

| af_poll: data polling, the data sheet's "Data# Polling Algorithm".
|   in:  a0.l  the address being programmed or erased
|        d2.b  bit 7: the DQ7 the finished operation shows
|   out: Z set on success; on failure the chip is reset to read-array mode
|   used: d1
| While busy the chip shows the complement of the datum's DQ7. DQ5 rises when
| the chip's own time limit ran out; DQ7 is then read once more, because the
| operation may have finished in the same moment.
af_poll:
1:      move.w  (%a0),%d1
        eor.b   %d2,%d1
        bpl.s   2f                      | DQ7 matches: done
        eor.b   %d2,%d1                 | the status as read
        btst    #DQ5,%d1
        beq.s   1b
        move.w  (%a0),%d1
        eor.b   %d2,%d1
        bpl.s   2f
        bsr.w   af_reset
        moveq   #1,%d1                  | Z clear
        rts
2:      cmp.b   %d1,%d1                 | Z set
        rts
