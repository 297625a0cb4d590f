; Test stand-in for the DOS run-time: writes the command tail it was given
; (the characters after the count byte, up to the CR) to C:\TAIL.TXT and
; ends with exit status CHILD_STATUS.  A .COM image; DOS runs it whatever
; its name, so it is installed as ZQLIB11.EXE.

%define CHILD_STATUS 42

        bits    16
        org     100h

        mov     ah, 3Ch                 ; create C:\TAIL.TXT
        xor     cx, cx
        mov     dx, out_name
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 40h                 ; write the tail
        xor     ch, ch
        mov     cl, [80h]
        mov     dx, 81h
        int     21h
        mov     ah, 3Eh                 ; close
        int     21h
.done:  mov     ax, 4C00h + CHILD_STATUS
        int     21h

out_name:       db      'C:\TAIL.TXT', 0
