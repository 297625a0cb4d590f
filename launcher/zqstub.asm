; zqstub: the launcher that stands in front of every compiled program file.
;
; One file of exactly STUB_SIZE bytes holding two programs:
;   - a DOS program (MZ header and 8086 code): it runs zqlib11.exe from the
;     current folder with the program file's own path as its argument;
;   - a Windows 3.0 program (new-executable header, one code and one data
;     segment): it runs "wzqlib11.exe <own path>" with WinExec.
; The program image follows the stub; the run-time skips STUB_SIZE bytes.
;
; Build: nasm -f bin -o zqstub.exe zqstub.asm  (CMake does it and checks the length)
;
; File layout (fixed offsets, nasm reports an overlap if a part outgrows its room):
;   0000h  MZ header (64 bytes; 3Ch holds the offset of the new header)
;   0040h  DOS load module: code, data, then the stack above it in memory
;   0200h  new-executable header and its tables
;   0400h  Windows code segment, followed by its relocation records
;   0600h  Windows data segment (initialised part), then zeros to the end

%ifndef STUB_SIZE
%define STUB_SIZE   19995           ; the build passes the run-time's own figure
%endif

%define DOS_AT      0040h            ; file offset of the DOS load module
%define NE_AT       0200h            ; file offset of the new-executable header
%define WCODE_AT    0400h            ; file offset of the Windows code segment
%define WDATA_AT    0600h            ; file offset of the Windows data segment
%define ALIGN_SHIFT 4                ; segment offsets are counted in 16-byte units

%define DOS_STACK   512              ; bytes of stack for the DOS part
%define TAIL_MAX    125              ; path characters that fit in a command tail
                                     ; (count byte, blank, 125 characters, CR = 128)

%define WIN_HEAP    0400h            ; local heap of the Windows part
%define WIN_STACK   1400h            ; stack of the Windows part
%define PATH_LEN    96               ; module path buffer
%define CMD_LEN     192              ; command line buffer
%define SW_SHOWNORMAL 1

; Windows imports, by module reference index and ordinal.
%define KERNEL      1
%define USER        2
%define K_INITTASK          91
%define K_WAITEVENT         30
%define K_GETMODULEFILENAME 49
%define K_WINEXEC           166
%define U_INITAPP           5
%define U_MESSAGEBEEP       104

        bits 16

; ---------------------------------------------------------------------------
; MZ header
; ---------------------------------------------------------------------------
        section mz start=0

%define DOS_FILE_BYTES (DOS_AT + DOS_IMAGE)          ; header + load module
%define DOS_SP         ((DOS_IMAGE + 15) / 16 * 16 + DOS_STACK)

mz:     db      'MZ'                    ; signature
        dw      DOS_FILE_BYTES % 512    ; bytes in the last 512-byte page
        dw      (DOS_FILE_BYTES + 511) / 512  ; pages in the file (DOS part only)
        dw      0                       ; relocation entries: none
        dw      DOS_AT / 16             ; header size in paragraphs
        dw      DOS_STACK / 16 + 1      ; paragraphs needed beyond the image (stack)
        dw      0FFFFh                  ; paragraphs wanted at most (the code shrinks it)
        dw      0                       ; initial SS, relative to the load segment
        dw      DOS_SP                  ; initial SP
        dw      0                       ; checksum (not used)
        dw      dos_entry               ; initial IP
        dw      0                       ; initial CS, relative to the load segment
        dw      40h                     ; relocation table offset; 40h or more marks a new header
        dw      0                       ; overlay number
        times   3Ch - ($ - $$) db 0     ; reserved words
        dd      NE_AT                   ; offset of the new-executable header

; ---------------------------------------------------------------------------
; DOS part.  Loaded at PSP+10h:0000 with CS = SS = the load segment.
; ---------------------------------------------------------------------------
        section dos start=DOS_AT vstart=0

dos_entry:
        mov     ax, cs
        mov     bx, ds                  ; DS and ES hold the PSP at entry
        mov     ds, ax
        mov     [psp], bx
        cld

        ; Give back the memory above the stack, so there is room for the run-time.
        mov     es, bx
        mov     bx, cs
        sub     bx, [psp]
        add     bx, (DOS_SP + 15) / 16
        mov     ah, 4Ah
        int     21h

        ; The program's own path follows the environment strings: after the
        ; empty string that ends them comes a word count, then the path.
        mov     es, [psp]
        mov     es, [es:2Ch]
        xor     di, di
        xor     al, al
.var:   cmp     byte [es:di], 0
        je      .vars_done
        mov     cx, 0FFFFh
        repne   scasb                   ; past the 0 that ends this string
        jmp     .var
.vars_done:
        inc     di
        mov     bx, tail + 2
        xor     cx, cx
        cmp     word [es:di], 1         ; no path string: an empty argument
        jb      .copied
        add     di, 2
.copy:  mov     al, [es:di]
        or      al, al
        jz      .copied
        cmp     cx, TAIL_MAX
        jae     .copied
        mov     [bx], al
        inc     bx
        inc     di
        inc     cx
        jmp     .copy
.copied:
        mov     byte [bx], 13           ; the tail ends with CR (not counted)
        inc     cx                      ; the leading blank is counted
        mov     [tail], cl

        ; Run zqlib11.exe from the current folder (EXEC searches no PATH),
        ; with the tail " <path>"; it inherits our environment.
        mov     [exec_block + 4], ds
        mov     [exec_block + 8], ds
        mov     [exec_block + 12], ds
        mov     [saved_sp], sp
        mov     [saved_ss], ss
        push    ds
        pop     es
        mov     dx, runtime_name
        mov     bx, exec_block
        mov     ax, 4B00h
        int     21h
        mov     [cs:exec_error], ax     ; moves leave the carry flag alone
        cli
        mov     ss, [cs:saved_ss]       ; EXEC may leave any registers behind
        mov     sp, [cs:saved_sp]
        sti
        push    cs
        pop     ds
        jc      .failed

        ; The run-time ran: its exit status is the status of the whole run.
        mov     ah, 4Dh
        int     21h
        mov     ah, 4Ch
        int     21h

.failed:
        ; Not started: say so (no line end) and end with DOS's error number
        ; from EXEC (2 when zqlib11.exe is not in the current folder).
        mov     dx, not_found
        mov     ah, 09h
        int     21h
        mov     al, [exec_error]
        mov     ah, 4Ch
        int     21h

runtime_name:   db      'zqlib11.exe', 0
not_found:      db      'Runtime library ZQLIB11.EXE not found$'

                align   2, db 0
psp:            dw      0
saved_sp:       dw      0
saved_ss:       dw      0
exec_error:     dw      0
exec_block:     dw      0               ; environment: a copy of ours
                dw      tail, 0         ; command tail (segment filled in)
                dw      fcb, 0          ; first FCB
                dw      fcb, 0          ; second FCB
fcb:            db      0, '           ', 0, 0, 0, 0
tail:           db      0, ' '
                times   TAIL_MAX + 1 db 0
DOS_IMAGE       equ     $ - $$          ; bytes of the load module

; ---------------------------------------------------------------------------
; New-executable header (offsets in it are from its own start)
; ---------------------------------------------------------------------------
        section ne start=NE_AT vstart=0

ne:     db      'NE'                    ; signature
        db      5, 0                    ; linker version and revision
        dw      entry_table             ; entry table offset
        dw      entry_table_end - entry_table  ; entry table length
        dd      0                       ; file checksum (not used)
        dw      0302h                   ; one data segment per instance; uses the Windows API
        dw      2                       ; automatic data segment: segment 2
        dw      WIN_HEAP                ; initial local heap
        dw      WIN_STACK               ; stack
        dw      win_entry, 1            ; CS:IP = segment 1 : win_entry
        dw      0, 2                    ; SS:SP = segment 2 : top (0 = at the end)
        dw      (segment_table_end - segment_table) / 8  ; segments
        dw      (module_refs_end - module_refs) / 2      ; module references
        dw      nonresident_names_end - nonresident_names ; non-resident name table bytes
        dw      segment_table           ; segment table offset
        dw      resident_names          ; resource table offset (empty: no resources)
        dw      resident_names          ; resident name table offset
        dw      module_refs             ; module reference table offset
        dw      imported_names          ; imported name table offset
        dd      NE_AT + nonresident_names ; non-resident name table (file offset)
        dw      0                       ; movable entry points
        dw      ALIGN_SHIFT             ; segment alignment shift count
        dw      0                       ; resource segments
        db      2                       ; target system: Windows
        db      0                       ; further flags
        dw      0, 0                    ; fast-load area (none)
        dw      0                       ; minimum code swap area
        dw      0300h                   ; expected Windows version 3.0

segment_table:
        ; file offset (units), length in file, flags, memory size
        dw      WCODE_AT >> ALIGN_SHIFT, wcode_end, 0150h, wcode_end
                ; code, movable, preloaded, has relocation records
        dw      WDATA_AT >> ALIGN_SHIFT, wdata_end, 0051h, wdata_size
                ; data, movable, preloaded
segment_table_end:

resident_names:
        db      6, 'ZQSTUB'
        dw      0
        db      0
module_refs:
        dw      kernel_name - imported_names
        dw      user_name - imported_names
module_refs_end:
imported_names:
        db      0
kernel_name:
        db      6, 'KERNEL'
user_name:
        db      4, 'USER'
entry_table:
        db      0, 0                    ; no entry points
entry_table_end:
nonresident_names:
        db      nonresident_text_end - nonresident_text
nonresident_text:
        db      'zqlib11 program launcher'
nonresident_text_end:
        dw      0
        db      0
nonresident_names_end:

; ---------------------------------------------------------------------------
; Windows code segment.  Every call of an imported routine is a far call
; whose address the loader fills in from a relocation record.
; ---------------------------------------------------------------------------
        section wcode start=WCODE_AT vstart=0

%assign imports 0
%macro wincall 2                        ; module, ordinal
        db      9Ah                     ; call far
..@imp%[imports]:          ; (..@ keeps the local labels of the caller)
        dw      0FFFFh, 0               ; offset (end of the fix-up chain), segment
%xdefine imp_module%[imports] %1
%xdefine imp_ordinal%[imports] %2
%assign imports imports + 1
%endmacro

win_entry:
        wincall KERNEL, K_INITTASK      ; DI = instance, SI = previous instance
        or      ax, ax
        jz      .quit
        mov     [instance], di
        push    word 0
        wincall KERNEL, K_WAITEVENT     ; WaitEvent(0)
        push    word [instance]
        wincall USER, U_INITAPP         ; InitApp(instance)
        or      ax, ax
        jz      .quit

        push    word [instance]         ; GetModuleFileName(instance, path, PATH_LEN)
        push    ds
        push    word path
        push    word PATH_LEN
        wincall KERNEL, K_GETMODULEFILENAME

        ; command line: "wzqlib11.exe", one blank, the module path, 0
        push    ds
        pop     es
        cld
        mov     si, runtime_name_w
        mov     di, command_line
.name:  lodsb
        or      al, al
        jz      .blank
        stosb
        jmp     .name
.blank: mov     al, ' '
        stosb
        mov     si, path
        mov     cx, PATH_LEN
.path:  lodsb
        stosb
        or      al, al
        loopnz  .path
        mov     byte [di], 0            ; a full buffer still ends with 0

        push    ds                      ; WinExec(command_line, SW_SHOWNORMAL)
        push    word command_line
        push    word SW_SHOWNORMAL
        wincall KERNEL, K_WINEXEC
        cmp     ax, 32
        ja      .quit                   ; above 32: started

        mov     si, 6                   ; not started: six beeps
.beep:  push    word 0
        wincall USER, U_MESSAGEBEEP     ; MessageBeep(0)
        dec     si
        jnz     .beep

.quit:  mov     ax, 4C00h               ; end with status 0
        int     21h
wcode_end:

; Relocation records, right behind the segment's bytes.
        dw      imports
%assign i 0
%rep imports
        db      3                       ; 32-bit far pointer
        db      1                       ; imported by ordinal
        dw      ..@imp%[i]              ; where the pointer is
        dw      imp_module%[i], imp_ordinal%[i]
%assign i i + 1
%endrep

; ---------------------------------------------------------------------------
; Windows data segment (the automatic data segment)
; ---------------------------------------------------------------------------
        section wdata start=WDATA_AT vstart=0

        times   16 db 0                 ; reserved for the task's instance data
runtime_name_w: db      'wzqlib11.exe', 0
                align   2, db 0
instance:       dw      0
wdata_end:                              ; the rest is zero-filled by the loader
path            equ     wdata_end
command_line    equ     path + PATH_LEN
wdata_size      equ     command_line + CMD_LEN

        times   STUB_SIZE - WDATA_AT - ($ - $$) db 0
