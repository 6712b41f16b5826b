| de_inflate: decodes one raw deflate stream (RFC 1951: stored, fixed and
| dynamic blocks, the last one marked final) into a block of known size
| whose matches may reach back past the block's start into the flash, to
| the bytes earlier blocks programmed there.
|
| A match at output position p (from the block's start) with distance d
| copies from the output when d <= p, and from the flash at A + p - d when
| d > p (A: the flash address the block goes to); a match that runs from
| the flash up to A goes on with the block's own first bytes, as if the
| flash and the block were one stream.
|
| Malformed streams are refused, never followed: an over-subscribed code,
| a code that is not in its table, a symbol out of range, more output than
| the block holds or fewer, a distance reaching below the flash, input that
| ends before the final block does or goes on after it. Nothing is read
| past the stream's end (what the decoder peeks beyond it are zeros it
| counts), nothing written outside the output and the tables, and the flash
| is read only between FLASH and A.
|
| Huffman codes are decoded through a lookup of the next LIT_BITS (or
| DIST_BITS) bits; a longer code finds its first bits there and its symbol
| by the canonical code's lengths, one bit at a time. The tables live at
| INFLATE (from the build's linker script):
|     pairs    per length past the lookup: the first code past it, and
|              where its symbols are in the sorted list
|     lookup   2^bits words: symbol << 4 | length; 0x8000 | the first bits'
|              code for a longer one; 0 for none
|     sorted   the symbols by code length, then by symbol
| for the literal/length code, then for the distance code (which first
| holds the code-length code of a dynamic block). The code lengths are read
| into the literal lookup, which is built last, from the sorted list.

        .equ    LIT_BITS, 8
        .equ    DIST_BITS, 7
        .equ    MAX_BITS, 15

        .equ    LIT, (MAX_BITS-LIT_BITS)*4
        .equ    LIT_SORTED, LIT+(2<<LIT_BITS)
        .equ    DIST, LIT_SORTED+288*2+(MAX_BITS-DIST_BITS)*4
        .equ    DIST_SORTED, DIST+(2<<DIST_BITS)
        .equ    LENS, LIT               | the code lengths, while they are read
        .globl  INFLATE_SIZE
        .equ    INFLATE_SIZE, DIST_SORTED+30*2

        .text
        .even

| in_inflate: decodes one stream.
|   in:  a0    the stream
|        d0.l  its length in bytes
|        a1    where the decoded bytes go
|        d1.l  how many bytes the stream must decode to (exactly)
|        d2.l  the flash address they are for
|   out: carry clear: d1.l bytes written at a1 .. a1+d1-1, a1 as on entry
|        carry set: the stream is malformed; bytes at a1 .. a1+d1-1 may have
|        been written, nothing outside them and the tables ever is
|   used: d0, a0, and a1 on a malformed stream (every other register is
|        kept); 160 bytes of stack
|
| Registers while decoding: a0 the next stream byte, a2 the stream's end,
| a1 the next output byte, a3 the output's end, d5 the output's start, d7
| the bits read and not yet used (the next one lowest), d6 how many, a4 and
| a5 the literal and distance tables, a6 the table a symbol is read with.
        .globl  in_inflate
in_inflate:
        movem.l %d1-%d7/%a2-%a6,-(%sp)
        move.l  %sp,in_sp
        lea     0(%a0,%d0.l),%a2
        lea     0(%a1,%d1.l),%a3
        move.l  %a1,%d5
        sub.l   %a1,%d2
        move.l  %d2,in_delta
        moveq   #0,%d7
        moveq   #0,%d6
        clr.w   in_past
        clr.w   in_hlit                 | the tables hold no code yet

in_block:
        moveq   #3,%d2
        bsr     in_bits
        lsr.w   #1,%d0
        scs     in_final
        beq     in_stored
        subq.w  #1,%d0
        beq     in_fixed
        subq.w  #1,%d0
        beq     in_dynamic
        bra     in_bad                  | block type 3

| The literal and length symbols of a block and the matches they start.
in_codes:
        lea     INFLATE+LIT,%a4
        lea     INFLATE+DIST,%a5
in_next:
        cmpi.w  #MAX_BITS,%d6
        bhs.s   1f
        bsr     in_fill
1:      move.w  %d7,%d0
        andi.w  #(1<<LIT_BITS)-1,%d0
        add.w   %d0,%d0
        move.w  0(%a4,%d0.w),%d0
        bmi.s   in_litlong
        moveq   #15,%d1
        and.w   %d0,%d1
        beq     in_bad                  | no code starts with these bits
        lsr.l   %d1,%d7
        sub.w   %d1,%d6
        lsr.w   #4,%d0
in_literal:
        cmpi.w  #256,%d0
        bhs.s   in_length
        cmpa.l  %a3,%a1
        bhs     in_bad                  | more bytes than the block holds
        move.b  %d0,(%a1)+
        bra.s   in_next
in_litlong:
        movea.l %a4,%a6
        moveq   #LIT_BITS,%d2
        bsr     in_long
        bra.s   in_literal

in_length:
        beq     in_blockend             | 256: the block's end
        subi.w  #257,%d0
        moveq   #3,%d3
        add.w   %d0,%d3                 | lengths 3 to 10 have no extra bits
        cmpi.w  #8,%d0
        blo.s   2f
        move.w  #258,%d3
        cmpi.w  #28,%d0
        beq.s   2f
        bhi     in_bad                  | 286, 287
| From 265 on, in fours: ((4 + i mod 4) << e) + 3 and e extra bits,
| e = i / 4 - 1 (i = symbol - 257).
        move.w  %d0,%d2
        lsr.w   #2,%d2
        subq.w  #1,%d2
        moveq   #3,%d3
        and.w   %d0,%d3
        addq.w  #4,%d3
        lsl.w   %d2,%d3
        addq.w  #3,%d3
        bsr     in_bits
        add.w   %d0,%d3
2:      movea.l %a5,%a6
        moveq   #DIST_BITS,%d2
        bsr     in_symbol               | 0 to 29: the code holds no more
        moveq   #1,%d4
        add.w   %d0,%d4                 | distances 1 to 4 have no extra bits
        cmpi.w  #4,%d0
        blo.s   3f
| From 4 on, in twos: ((2 + c mod 2) << e) + 1 and e extra bits, e = c / 2 - 1.
        move.w  %d0,%d2
        lsr.w   #1,%d2
        subq.w  #1,%d2
        moveq   #1,%d4
        and.w   %d0,%d4
        addq.w  #2,%d4
        lsl.w   %d2,%d4
        addq.w  #1,%d4
        bsr     in_bits
        add.w   %d0,%d4
3:      moveq   #0,%d0
        move.w  %d4,%d0                 | the distance, 1 to 32768

| The match: d3.w bytes from d0.l back.
        ext.l   %d3
        move.l  %a3,%d1
        sub.l   %a1,%d1
        cmp.l   %d3,%d1
        blo     in_bad                  | more bytes than the block holds
        move.l  %a1,%d1
        sub.l   %d5,%d1                 | p
        movea.l %a1,%a6
        suba.l  %d0,%a6
        sub.l   %d1,%d0                 | d - p
        bhi.s   in_far
in_copy:
        exg     %a0,%a6
        jsr     lz_forward
        exg     %a0,%a6
        bra     in_next
| Back past the block's start: from the flash, A + p - d on, up to A; the
| rest from the block's first bytes.
in_far:
        adda.l  in_delta,%a6
        cmpa.l  #FLASH,%a6
        blo     in_bad
        cmp.l   %d3,%d0
        bhs.s   in_copy                 | all of it below A
        sub.l   %d0,%d3
        move.l  %d3,-(%sp)
        move.l  %d0,%d3
        exg     %a0,%a6
        jsr     lz_forward
        exg     %a0,%a6
        move.l  (%sp)+,%d3
        movea.l %d5,%a6
        bra.s   in_copy

in_blockend:
        tst.b   in_final
        beq     in_block
| The final block's end: the block full, and nothing after it but the
| last byte's unused bits.
        cmpa.l  %a3,%a1
        bne.s   in_bad                  | fewer bytes than the block holds
        cmpa.l  %a2,%a0
        bne.s   in_bad                  | bytes the buffer never took
        move.w  in_past,%d0
        lsl.w   #3,%d0
        move.w  %d6,%d1
        sub.w   %d0,%d1                 | below 0: the stream ended before its final block
        cmpi.w  #8,%d1
        bhs.s   in_bad                  | that, or a whole byte left over
        movea.l %d5,%a1
        movem.l (%sp)+,%d1-%d7/%a2-%a6
        andi.b  #0xFE,%ccr
        rts

in_bad:
        movea.l in_sp,%sp
        movem.l (%sp)+,%d1-%d7/%a2-%a6
        ori.b   #1,%ccr
        rts

| A stored block: from the next byte boundary, LEN and its complement
| (two bytes each, low first), then LEN bytes as they are. The whole bytes
| the bit buffer holds are given back to the stream first.
in_stored:
        moveq   #7,%d0
        and.w   %d6,%d0
        lsr.l   %d0,%d7
        sub.w   %d0,%d6
        move.w  %d6,%d0
        lsr.w   #3,%d0
        sub.w   in_past,%d0
        bmi.s   in_bad                  | the stream ended before this block
        suba.w  %d0,%a0
        moveq   #0,%d7
        moveq   #0,%d6
        clr.w   in_past
        move.l  %a2,%d0
        sub.l   %a0,%d0
        subq.l  #4,%d0
        bcs.s   in_bad                  | no room for LEN
        move.b  1(%a0),%d3
        lsl.w   #8,%d3
        move.b  (%a0),%d3
        move.b  3(%a0),%d1
        lsl.w   #8,%d1
        move.b  2(%a0),%d1
        addq.l  #4,%a0
        not.w   %d1
        cmp.w   %d3,%d1
        bne.s   in_bad
        andi.l  #0xFFFF,%d3
        cmp.l   %d3,%d0
        blo.s   in_bad                  | the stream ends inside the block
        move.l  %a3,%d0
        sub.l   %a1,%d0
        cmp.l   %d3,%d0
        blo.s   in_bad                  | more bytes than the block holds
        jsr     lz_forward
        bra     in_blockend

| A block of the fixed codes: their lengths, then the tables as for a
| dynamic block's, unless the block before was of the fixed codes too (a
| stream of empty ones would otherwise build them thousands of times).
in_fixed:
        cmpi.w  #288,in_hlit
        beq     in_codes                | the tables hold them already
        lea     INFLATE+LENS,%a6
        lea     in_fixedlens(%pc),%a5
        moveq   #4,%d3
1:      moveq   #0,%d1
        move.b  (%a5)+,%d1
        move.b  (%a5)+,%d0
2:      move.b  %d0,(%a6)+
        dbf     %d1,2b
        dbf     %d3,1b
        move.w  #288,in_hlit
        move.w  #30,in_hdist
        bra     in_tables

| A dynamic block: HLIT, HDIST, HCLEN; the code-length code's lengths, 3
| bits each in their own order; then the lengths of both codes in one run,
| coded by it (16: the previous length 3 to 6 times, 17: 3 to 10 zeros,
| 18: 11 to 138 zeros).
in_dynamic:
        moveq   #5,%d2
        bsr     in_bits
        addi.w  #257,%d0
        cmpi.w  #286,%d0
        bhi     in_bad
        move.w  %d0,in_hlit
        moveq   #5,%d2
        bsr     in_bits
        addq.w  #1,%d0
        cmpi.w  #30,%d0
        bhi     in_bad
        move.w  %d0,in_hdist
        moveq   #4,%d2
        bsr     in_bits
        move.w  %d0,%d3
        addq.w  #3,%d3                  | HCLEN + 4, less one
        lea     INFLATE+LENS,%a6
        moveq   #18,%d0
1:      clr.b   (%a6)+
        dbf     %d0,1b
        lea     in_order(%pc),%a4
        lea     INFLATE+LENS,%a5
2:      moveq   #3,%d2
        bsr     in_bits
        moveq   #0,%d1
        move.b  (%a4)+,%d1
        move.b  %d0,0(%a5,%d1.w)
        dbf     %d3,2b
        lea     INFLATE+DIST,%a6
        move.l  %a5,%d0
        moveq   #19,%d4
        moveq   #DIST_BITS,%d3
        bsr     in_build
        move.w  in_hlit,%d4
        add.w   in_hdist,%d4            | lengths to read
        moveq   #0,%d3                  | lengths read
3:      lea     INFLATE+DIST,%a6
        moveq   #DIST_BITS,%d2
        bsr     in_symbol
        cmpi.w  #16,%d0
        bhs.s   4f
        move.b  %d0,(%a5)+
        addq.w  #1,%d3
        bra.s   8f
4:      moveq   #0,%d1                  | 17 and 18: zeros
        subi.w  #17,%d0
        bmi.s   5f
        moveq   #3,%d2                  | 17: 3 bits
        tst.w   %d0
        beq.s   6f
        moveq   #7,%d2                  | 18: 7 bits
        bra.s   6f
5:      tst.w   %d3                     | 16: the length before, 2 bits
        beq     in_bad
        move.b  -1(%a5),%d1
        moveq   #2,%d2
6:      movea.l %d1,%a4
        bsr     in_bits
        addq.w  #3,%d0
        cmpi.w  #7,%d2
        bne.s   7f
        addq.w  #8,%d0                  | 18: from 11
7:      add.w   %d0,%d3
        cmp.w   %d4,%d3
        bhi     in_bad                  | past the lengths of both codes
        move.l  %a4,%d1
        subq.w  #1,%d0
9:      move.b  %d1,(%a5)+
        dbf     %d0,9b
8:      cmp.w   %d4,%d3
        blo.s   3b

| Both codes' tables, the distances' first: the literals' lookup is where
| the lengths are.
in_tables:
        lea     INFLATE+DIST,%a6
        moveq   #0,%d0
        move.w  in_hlit,%d0
        addi.l  #INFLATE+LENS,%d0
        move.w  in_hdist,%d4
        moveq   #DIST_BITS,%d3
        bsr.s   in_build
        lea     INFLATE+LIT,%a6
        move.l  #INFLATE+LENS,%d0
        move.w  in_hlit,%d4
        moveq   #LIT_BITS,%d3
        bsr.s   in_build
        bra     in_codes

| in_build: one code's tables from its code lengths. A code with more codes
| of a length than the shorter ones leave room for (over-subscribed) is
| malformed; one with fewer is built, and a code it lacks is found missing
| when it comes.
|   in:  d0.l  the lengths, a byte each (0: the symbol has no code), 0 to 15
|        d4.w  how many symbols, 1 to 288
|        d3.w  the lookup's bits
|        a6    the code's lookup
|   used: d0-d2 (every other register is kept); 64 bytes of stack
in_build:
        movem.l %d3-%d7/%a0-%a5,-(%sp)
        movea.l %d0,%a3
        moveq   #15,%d0
1:      clr.l   -(%sp)                  | 16 counts, then 16 next places
        dbf     %d0,1b
        movea.l %sp,%a4
        movea.l %a3,%a0
        move.w  %d4,%d1
        subq.w  #1,%d1
2:      moveq   #0,%d0
        move.b  (%a0)+,%d0
        add.w   %d0,%d0
        addq.w  #1,0(%a4,%d0.w)
        dbf     %d1,2b
        moveq   #2,%d0
        lsl.w   %d3,%d0
        movea.w %d0,%a2                 | the lookup's bytes: the sorted list follows
| Per length: codes left (d0), the first code (d2) and where its symbols
| start in the sorted list (d1); a length past the lookup gets its pair.
        moveq   #1,%d0
        moveq   #0,%d1
        moveq   #0,%d2
        moveq   #2,%d6                  | the length, doubled
3:      move.w  0(%a4,%d6.w),%d5        | its count
        add.w   %d0,%d0
        sub.w   %d5,%d0
        bcs     in_bad                  | over-subscribed
        move.w  %d1,32(%a4,%d6.w)
        move.w  %d6,%d7
        lsr.w   #1,%d7
        cmp.w   %d3,%d7
        bls.s   4f
        move.w  %d6,%d7
        add.w   %d7,%d7
        lea     -64(%a6,%d7.w),%a0      | the pair at 4 * length - 64
        move.w  %d2,%d7
        add.w   %d5,%d7
        move.w  %d7,(%a0)+              | codes of the length are below this
        move.w  %d1,%d7
        sub.w   %d2,%d7
        add.w   %d7,%d7
        add.w   %a2,%d7
        move.w  %d7,(%a0)               | twice the code plus this: its symbol's place
4:      add.w   %d5,%d1
        add.w   %d5,%d2
        add.w   %d2,%d2
        addq.w  #2,%d6
        cmpi.w  #2*MAX_BITS,%d6
        bls.s   3b
| The symbols in order of their lengths.
        lea     0(%a6,%a2.w),%a1
        movea.l %a3,%a0
        moveq   #0,%d0
5:      moveq   #0,%d1
        move.b  (%a0)+,%d1
        beq.s   6f
        add.w   %d1,%d1
        move.w  32(%a4,%d1.w),%d2
        addq.w  #1,32(%a4,%d1.w)
        add.w   %d2,%d2
        move.w  %d0,0(%a1,%d2.w)
6:      addq.w  #1,%d0
        cmp.w   %d4,%d0
        blo.s   5b
| The lookup, from the codes in canonical order: d2 the code (its first bit
| highest), d5 the same code reversed (the bits in the order they come, the
| lookup's index). Reversed, the code counts up from its highest bit down,
| and stays as it is when the length grows.
        movea.l %a6,%a0
        move.w  %a2,%d0
        lsr.w   #2,%d0
        subq.w  #1,%d0
7:      clr.l   (%a0)+
        dbf     %d0,7b
        moveq   #1,%d0
        lsl.w   %d3,%d0
        subq.w  #1,%d0
        movea.w %d0,%a3                 | the index's mask
        moveq   #0,%d2
        moveq   #0,%d5
        moveq   #1,%d6
8:      moveq   #2,%d4
        lsl.w   %d6,%d4                 | a short code's entries are 2^length apart
        move.w  %d6,%d0
        add.w   %d0,%d0
        move.w  0(%a4,%d0.w),%d1
        bra.s   13f
9:      move.w  (%a1)+,%d0
        cmp.w   %d3,%d6
        bhi.s   11f
        lsl.w   #4,%d0
        or.w    %d6,%d0
        move.w  %d5,%d7
        add.w   %d7,%d7
10:     move.w  %d0,0(%a6,%d7.w)
        add.w   %d4,%d7
        cmp.w   %a2,%d7
        blo.s   10b
        bra.s   12f
11:     move.w  %d6,%d0                 | longer: its first bits' code, marked
        sub.w   %d3,%d0
        move.w  %d2,%d7
        lsr.w   %d0,%d7
        bset    #15,%d7
        move.w  %a3,%d0
        and.w   %d5,%d0
        add.w   %d0,%d0
        move.w  %d7,0(%a6,%d0.w)
12:     addq.w  #1,%d2
        move.w  %d6,%d0
14:     subq.w  #1,%d0
        bmi.s   13f
        bchg    %d0,%d5
        bne.s   14b                     | a 1 became 0: carry into the next bit
13:     dbf     %d1,9b
        add.w   %d2,%d2
        addq.w  #1,%d6
        cmpi.w  #MAX_BITS,%d6
        bls.s   8b
        lea     64(%sp),%sp
        movem.l (%sp)+,%d3-%d7/%a0-%a5
        rts

| in_symbol: the next symbol of a code.
|   in:  a6    the code's lookup
|        d2.w  its bits
|   out: d0.w  the symbol
|   used: d1
in_symbol:
        cmpi.w  #MAX_BITS,%d6
        bhs.s   1f
        bsr.s   in_fill
1:      moveq   #1,%d1
        lsl.w   %d2,%d1
        subq.w  #1,%d1
        and.w   %d7,%d1
        add.w   %d1,%d1
        move.w  0(%a6,%d1.w),%d0
        bmi.s   in_long
        moveq   #15,%d1
        and.w   %d0,%d1
        beq     in_bad                  | no code starts with these bits
        lsr.l   %d1,%d7
        sub.w   %d1,%d6
        lsr.w   #4,%d0
        rts

| in_long: a code longer than its lookup, one bit at a time past the bits
| the lookup took, against the first code past each length.
|   in:  d0.w  the lookup's entry (0x8000 | the first bits' code)
|        d2.w  the lookup's bits, a6 the lookup, at least 15 bits buffered
|   out: d0.w  the symbol
|   used: d1
in_long:
        andi.w  #0x7FFF,%d0
        lsr.l   %d2,%d7
        sub.w   %d2,%d6
        move.w  %d2,%d1
        lsl.w   #2,%d1
        subi.w  #60,%d1                 | the pair of length bits + 1
1:      lsr.l   #1,%d7
        addx.w  %d0,%d0
        subq.w  #1,%d6
        cmp.w   0(%a6,%d1.w),%d0
        blo.s   2f
        addq.w  #4,%d1
        bmi.s   1b
        bra     in_bad                  | no code of 15 bits or fewer
2:      add.w   %d0,%d0
        add.w   2(%a6,%d1.w),%d0
        move.w  0(%a6,%d0.w),%d0
        rts

| in_bits: the next bits as a number, the first lowest.
|   in:  d2.w  how many, 0 to 16
|   out: d0.l
|   used: d1
in_bits:
        cmp.w   %d2,%d6
        bhs.s   1f
        bsr.s   in_fill
1:      moveq   #1,%d0
        lsl.l   %d2,%d0
        subq.l  #1,%d0
        and.l   %d7,%d0
        lsr.l   %d2,%d7
        sub.w   %d2,%d6
        rts

| in_fill: bytes into the bit buffer until it holds 25 bits or more. Past
| the stream's end it takes zeros and counts them: a well-formed stream
| never uses them, and one that takes more than four is refused at once.
|   used: d1
in_fill:
1:      cmpa.l  %a2,%a0
        bhs.s   3f
        moveq   #0,%d1
        move.b  (%a0)+,%d1
        lsl.l   %d6,%d1
        or.l    %d1,%d7
2:      addq.w  #8,%d6
        cmpi.w  #25,%d6
        blo.s   1b
        rts
3:      addq.w  #1,in_past
        cmpi.w  #4,in_past
        bls.s   2b
        bra     in_bad

| The fixed codes' lengths, in runs of (count - 1, length): literals and
| lengths 0-143: 8, 144-255: 9, 256-279: 7, 280-287: 8; distances 0-29: 5.
in_fixedlens:
        .byte   143, 8, 111, 9, 23, 7, 7, 8, 29, 5
| The order the code-length code's lengths come in.
in_order:
        .byte   16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15
        .even

        .section .bss
        .even
in_sp:     .space 4                     | the stack at entry, for in_bad
in_delta:  .space 4                     | A less the output's start
in_past:   .space 2                     | zeros taken past the stream's end
in_hlit:   .space 2                     | literal/length codes of the block (288: fixed)
in_hdist:  .space 2                     | distance codes of the block
in_final:  .space 1                     | the block is the last
           .space 1
