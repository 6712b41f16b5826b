| One flash operation with the data-polling algorithm, chosen by a parameter
| block; ends in STOP.
|
| PARAM+0  word  1 program a word, 2 sector erase, 3 chip erase, 4 read the ids
| PARAM+4  long  address (word, or one in the sector)
| PARAM+8  word  datum to program
| PARAM+12 word  result: 0 done, 1 failed (DQ5 with DQ7 still wrong)
| PARAM+16 word  manufacturer id; PARAM+18 device id
| PARAM+20 long  status reads made

        .equ    FLASH, 0x400000
        .equ    PARAM, 0x0F00

        .text
        .globl  start
start:
        lea     FLASH,%a1
        move.l  PARAM+4,%a2
        move.w  PARAM,%d0
        cmp.w   #1,%d0
        beq.w   program
        cmp.w   #2,%d0
        beq.w   sector
        cmp.w   #3,%d0
        beq.w   chip
        cmp.w   #4,%d0
        beq.w   ids
        bra.w   done

unlock:
        move.w  #0xAA,0xAAA(%a1)        | word address 0x555
        move.w  #0x55,0x554(%a1)        | word address 0x2AA
        rts

program:
        bsr.s   unlock
        move.w  #0xA0,0xAAA(%a1)
        move.w  PARAM+8,%d1
        move.w  %d1,(%a2)
        bra.s   poll
sector:
        bsr.s   unlock
        move.w  #0x80,0xAAA(%a1)
        bsr.s   unlock
        move.w  #0x30,(%a2)
        move.w  #0xFFFF,%d1
        bra.s   poll
chip:
        bsr.s   unlock
        move.w  #0x80,0xAAA(%a1)
        bsr.s   unlock
        move.w  #0x10,0xAAA(%a1)
        move.w  #0xFFFF,%d1
        bra.s   poll
ids:
        bsr.s   unlock
        move.w  #0x90,0xAAA(%a1)
        move.w  (%a1),PARAM+16
        move.w  2(%a1),PARAM+18
        move.w  #0xF0,(%a1)
        bra.s   done

| Data polling: DQ7 shows the datum's bit 7 once the operation is over. With
| DQ5 set the part has run out of time: one more read decides.
poll:
        addq.l  #1,PARAM+20
        move.w  (%a2),%d0
        move.w  %d0,%d2
        eor.w   %d1,%d2
        btst    #7,%d2
        beq.s   ok
        btst    #5,%d0
        beq.s   poll
        move.w  (%a2),%d0
        eor.w   %d1,%d0
        btst    #7,%d0
        beq.s   ok
        move.w  #1,PARAM+12
        move.w  #0xF0,(%a1)             | back to reading array data
        bra.s   done
ok:
        clr.w   PARAM+12
done:
        stop    #0x2700
        bra.s   done
