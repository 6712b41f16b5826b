| de_lz4: decodes an LZ4 block (the block format, no frame, no dictionary).
|
| A block is a run of sequences. Each starts with a token byte: its high
| nibble is the literal count, its low nibble the match length less 4. A
| nibble of 15 means more length bytes follow, each added, up to and
| including the first one below 255. Then come the literals, then the match:
| a 2-byte offset, low byte first, back from the current output position,
| and the match length's own extra bytes. The last sequence stops after its
| literals: the block's end is where it ends.
|
| Every length is checked against what is left of the block and of the
| output before anything is read or written, so a malformed block never
| makes us read past its end or write outside the output.
|
| Position independent, no variables: it may be linked into any program.
| Touches nothing of SR but the condition codes.

        .text
        .even

| lz_decode: decodes one LZ4 block.
|   in:  a0    the block
|        d0.l  its length in bytes
|        a1    where the decoded bytes go
|        d1.l  how many bytes the block must decode to (exactly)
|   out: carry clear: d1.l bytes written at a1 .. a1+d1-1
|        carry set: the block is malformed (it reads past its end, writes past
|        d1 bytes, has a match offset of 0 or reaching before a1, or decodes to
|        fewer than d1 bytes); bytes at a1 .. a1+d1-1 may have been written,
|        nothing outside them ever is
|        a1 and d1 are as on entry either way
|   used: d0, d2-d5, a0, a2, a3; 4 bytes of stack
|
| Registers while decoding: a0 the next block byte, a2 the block's end, a1
| the next output byte, a3 the output's end, d5 the output's start, d2 the
| token (then the block position, while a0 reads the output for a match),
| d3 a length, d0 the match offset.
        .globl  lz_decode
lz_decode:
        move.l  %a1,%d5
        lea     0(%a0,%d0.l),%a2
        lea     0(%a1,%d1.l),%a3

lz_sequence:
        cmpa.l  %a2,%a0
        bhs     lz_bad                  | no token: the block ended after a match
        moveq   #0,%d2
        move.b  (%a0)+,%d2
        move.l  %d2,%d3
        lsr.b   #4,%d3                  | literal count
        beq.s   lz_match
        cmpi.b  #15,%d3
        bne.s   1f
        bsr     lz_more
        bcs     lz_bad
1:      move.l  %a2,%d4
        sub.l   %a0,%d4
        cmp.l   %d3,%d4
        blo     lz_bad                  | the literals run past the block
        move.l  %a3,%d4
        sub.l   %a1,%d4
        cmp.l   %d3,%d4
        blo     lz_bad                  | they would write past the output
        moveq   #16,%d4
        cmp.l   %d4,%d3
        bhs.s   7f
        subq.w  #1,%d3                  | a few: here, without lz_copy's set-up
8:      move.b  (%a0)+,(%a1)+
        dbf     %d3,8b
        bra.s   lz_match
7:      bsr     lz_copy

lz_match:
        move.l  %a2,%d4
        sub.l   %a0,%d4
        beq     lz_last                 | the block ends with these literals
        subq.l  #2,%d4
        bcs     lz_bad                  | half an offset
        moveq   #0,%d0
        move.b  1(%a0),%d0
        lsl.w   #8,%d0
        move.b  (%a0),%d0
        addq.l  #2,%a0
        tst.w   %d0
        beq     lz_bad                  | offset 0
        move.l  %a1,%d4
        sub.l   %d5,%d4                 | bytes decoded so far
        cmp.l   %d0,%d4
        blo     lz_bad                  | the match starts before the output
        moveq   #15,%d3
        and.b   %d2,%d3
        cmpi.b  #15,%d3
        bne.s   2f
        bsr     lz_more
        bcs     lz_bad
2:      addq.l  #4,%d3                  | match length
        move.l  %a3,%d4
        sub.l   %a1,%d4
        cmp.l   %d3,%d4
        blo     lz_bad                  | it would write past the output
        move.l  %a0,%d2                 | a0 reads the output for the match
        movea.l %a1,%a0
        suba.l  %d0,%a0
        moveq   #16,%d4
        cmp.l   %d4,%d3
        bhs.s   7f
        subq.w  #1,%d3                  | a short match: here, one byte at a time
8:      move.b  (%a0)+,(%a1)+
        dbf     %d3,8b
        movea.l %d2,%a0
        bra     lz_sequence
7:      moveq   #4,%d4
        cmp.l   %d4,%d0
        bhs.s   4f
| Offsets 1 to 3 (runs of one, two or three bytes repeated) are too close
| for lz_copy's long moves. Once the first w bytes are copied one at a time,
| w = 4 or 6 a multiple of the offset (and below the 16 this match has at
| least), the bytes w back hold the same pattern, so the rest may be copied
| from there, at a safe distance.
        cmpi.b  #3,%d0
        bne.s   3f
        moveq   #6,%d4
3:      sub.l   %d4,%d3
        move.l  %d4,%d0
        subq.w  #1,%d4
6:      move.b  (%a0)+,(%a1)+
        dbf     %d4,6b
        movea.l %a1,%a0
        suba.l  %d0,%a0
4:      bsr     lz_copy
        movea.l %d2,%a0
        bra     lz_sequence

lz_last:
        cmpa.l  %a3,%a1                 | carry clear when equal
        bne.s   lz_bad                  | fewer bytes than the output must hold
        movea.l %d5,%a1
        rts

lz_bad:
        movea.l %d5,%a1
        ori.b   #1,%ccr
        rts

| lz_more: the extra bytes of a length whose nibble was 15.
|   in:  d3.l  15
|        a0    the first extra byte, a2 the block's end
|   out: carry clear: d3.l the length, a0 past its bytes
|        carry set: the bytes run past the block's end
|   used: d4
lz_more:
        moveq   #0,%d4
1:      cmpa.l  %a2,%a0
        bhs.s   2f
        move.b  (%a0)+,%d4
        add.l   %d4,%d3
        addq.b  #1,%d4                  | carry set after a 255: another byte follows
        bcs.s   1b
        rts
2:      ori.b   #1,%ccr
        rts

| lz_copy: copies bytes forward.
|   in:  a0    the source; when it lies below a1, at least 4 bytes below
|        a1    the destination
|        d3.l  the count (any)
|   out: a0, a1 past the bytes
|   used: d3, d4
| With source and destination of the same parity a long run goes in long
| words, 16 bytes a round: each long is read before it is written, and the
| source stays 4 bytes or more behind, so an overlapping match comes out as
| copied one byte at a time.
lz_copy:
        moveq   #16,%d4
        cmp.l   %d4,%d3
        blo.s   lz_bytes
        move.w  %a0,%d4
        sub.w   %a1,%d4
        lsr.b   #1,%d4
        bcs.s   lz_bytes                | one odd, one even: bytes it is
        move.w  %a1,%d4
        lsr.b   #1,%d4
        bcc.s   1f
        move.b  (%a0)+,(%a1)+           | both odd: one byte makes them even
        subq.l  #1,%d3
1:      move.l  %d3,%d4
        lsr.l   #4,%d4
        bra.s   3f
2:      move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
        move.l  (%a0)+,(%a1)+
3:      dbf     %d4,2b
        clr.w   %d4                     | dbf counts a word: the rounds above 65535
        subq.l  #1,%d4
        bcc.s   2b
        moveq   #15,%d4
        and.l   %d4,%d3                 | the last 0 to 15 bytes

| lz_bytes: copies bytes forward, one at a time (any overlap).
|   in:  a0    the source
|        a1    the destination
|        d3.l  the count (any)
|   out: a0, a1 past the bytes
|   used: d3, d4
| Eight moves a round; a count that is not a multiple of 8 enters the round
| part way through. The deflate decoder copies with it too, as lz_forward.
        .globl  lz_forward
lz_forward:
lz_bytes:
        moveq   #7,%d4
        and.w   %d3,%d4
        lsr.l   #3,%d3
        neg.w   %d4
        add.w   %d4,%d4                 | each move is one word long
        jmp     2f(%pc,%d4.w)
1:      move.b  (%a0)+,(%a1)+
        move.b  (%a0)+,(%a1)+
        move.b  (%a0)+,(%a1)+
        move.b  (%a0)+,(%a1)+
        move.b  (%a0)+,(%a1)+
        move.b  (%a0)+,(%a1)+
        move.b  (%a0)+,(%a1)+
        move.b  (%a0)+,(%a1)+
2:      dbf     %d3,1b
        clr.w   %d3                     | the rounds above 65535
        subq.l  #1,%d3
        bcc.s   1b
        rts
