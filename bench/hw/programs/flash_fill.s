| Programs the flash word after word from its first address, each with the
| unlock cycles and data polling on DQ7, until the part's end or a failure;
| then STOP.
|
| PARAM+0  long  words programmed
| PARAM+4  long  status reads made
| PARAM+8  word  0 running or done, 1 a program failed (DQ5)

        .equ    FLASH, 0x400000
        .equ    FLASH_END, 0x480000
        .equ    PARAM, 0x0F00

        .text
        .globl  start
start:
        lea     FLASH,%a1
        move.l  %a1,%a2                 | the next word
        clr.l   PARAM
        clr.l   PARAM+4
        clr.w   PARAM+8
        moveq   #0,%d1                  | datum: the word's number, low 16 bits
next:
        move.w  #0xAA,0xAAA(%a1)        | unlock: word address 0x555
        move.w  #0x55,0x554(%a1)        |         word address 0x2AA
        move.w  #0xA0,0xAAA(%a1)        | program
        move.w  %d1,(%a2)
poll:
        addq.l  #1,PARAM+4
        move.w  (%a2),%d0
        move.w  %d0,%d2
        eor.w   %d1,%d2
        btst    #7,%d2                  | DQ7 true: done
        beq.s   ok
        btst    #5,%d0                  | DQ5: out of time, one more read decides
        beq.s   poll
        move.w  (%a2),%d0
        eor.w   %d1,%d0
        btst    #7,%d0
        beq.s   ok
        move.w  #1,PARAM+8
        move.w  #0xF0,(%a1)
        bra.s   done
ok:
        addq.l  #1,PARAM
        addq.w  #1,%d1
        addq.l  #2,%a2
        cmpa.l  #FLASH_END,%a2
        bne.s   next
done:
        stop    #0x2700
        bra.s   done
