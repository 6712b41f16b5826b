| de_branch: undoes the loader's branch filter on a decoded block.
|
| Before compressing, the loader made the displacement of every bsr.w,
| bsr.l, jsr (d16,pc) and jmp (d16,pc) absolute: the displacement word (or
| long) holds its own address plus the displacement, the address the
| instruction goes to, so that the calls of one routine from many places
| read alike and compress. The opcode words
| stay as they were, so both sides scan alike: from the block's start, a
| word at a time; after 0x6100, 0x4EBA or 0x4EFA the next word (when the
| block holds it) is a displacement, after 0x61FF the next long; the scan
| goes on past it.

        .text
        .even

| br_undo: the displacements back as they were.
|   in:  a1    the block (even)
|        d1.l  its length
|        d2.l  the flash address it is for
|   used: d0, d1, d2, a0
| Most words are none of the four: their first byte decides, about 33
| clocks a byte.
        .globl  br_undo
br_undo:
        movea.l %a1,%a0
        add.l   %a1,%d1
        subq.l  #2,%d1                  | the block's last word
        sub.l   %a1,%d2                 | a byte at a0 goes to a0 + d2
1:      cmpa.l  %d1,%a0
        bhi.s   9f                      | no word left
        move.b  (%a0),%d0
        addq.l  #2,%a0
        cmpi.b  #0x61,%d0
        beq.s   3f
        cmpi.b  #0x4E,%d0
        bne.s   1b
        move.b  -1(%a0),%d0
        cmpi.b  #0xBA,%d0               | 0x4EBA: jsr (d16,pc)
        beq.s   2f
        cmpi.b  #0xFA,%d0               | 0x4EFA: jmp (d16,pc)
        bne.s   1b
2:      cmpa.l  %d1,%a0
        bhi.s   1b                      | the block ends before its word
        move.l  %a0,%d0
        add.l   %d2,%d0
        sub.w   %d0,(%a0)+
        bra.s   1b
3:      move.b  -1(%a0),%d0
        beq.s   2b                      | 0x6100: bsr.w
        addq.b  #1,%d0
        bne.s   1b
        move.l  %a0,%d0                 | 0x61FF: bsr.l
        addq.l  #2,%d0
        cmp.l   %d1,%d0
        bhi.s   1b                      | the block ends before its long
        move.l  %a0,%d0
        add.l   %d2,%d0
        sub.l   %d0,(%a0)+
        bra.s   1b
9:      rts
