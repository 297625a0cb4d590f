// The statement table: one row per opcode of the statement code.
//
//   X(opcode, mnemonic, operand shape, handler)
//
// The same rows generate the dispatch switch of `execute`, the disassembler,
// the assembler's mnemonic table and the tracer. Operand shapes are strings of
// these letters, read left to right:
//
//   E  expression: leading byte, records, 254, then the value's reference
//   R  bare operand reference (kind, 16-bit index, subscripts or arguments)
//   J  jump reference (two unread bytes, 16-bit target)
//   D  DATA item text up to its 0 byte (the J that follows is its link)
//   B  one byte (STEP flags, the box byte of LINE, the action byte of PUT,
//      the mode, access and spare bytes of OPEN)
//   W  one 16-bit big-endian word
//   M  DIM operands: kind byte, array word, dimension count d, then d × E
//   *  operands not described: the rest is raw bytes to the disassembler
//      (no row uses it any more; kept for experiments)
//
// Every E is read by the statement with `evaluate` and a result getter, or
// as a reference; which one is the statement's business, not the shape's.
#pragma once

#define ZQ_OPCODES(X)                               \
  X(0, END, "", op_end)                             \
  X(2, CHAIN, "E", op_chain)                        \
  X(3, FIELD, "EE", op_field)                       \
  X(4, FIELDMORE, "EE", op_field)                   \
  X(5, PUTREC, "EE", op_put)                        \
  X(6, PUTRECS, "EEE", op_put)                      \
  X(7, GETREC, "EE", op_get)                        \
  X(8, GETRECS, "EEE", op_get)                      \
  X(10, SETCOM, "EE", op_setcom)                    \
  X(11, MKBUTTON, "EEEEEEEEEEE", op_cbutton)        \
  X(12, BUTTON12, "E", op_button)                   \
  X(13, BUTTON13, "E", op_button)                   \
  X(14, BUTTON14, "E", op_button)                   \
  X(15, SCROLLAREA, "EEEE", op_scrollarea)          \
  X(16, MAINMENU, "EEEEEE", op_mainmenu)            \
  X(17, SUBMENU, "EEE", op_submenu)                 \
  X(18, MENUITEM, "E", op_menuitem)                 \
  X(19, MENUITEM2, "E", op_menuitem)                \
  X(20, SCREEN, "EEEE", op_screen)                  \
  X(21, LINE, "BEEBEEEBE", op_line)                 \
  X(22, COLOR, "E", op_color)                       \
  X(23, CIRCLE, "BEEEEEEE", op_circle)              \
  X(24, PAINT, "BEEEEE", op_paint)                  \
  X(25, PSET, "BEEE", op_pset)                      \
  X(26, PRESET, "BEEE", op_pset)                    \
  X(27, GETBLOCK, "BEEBEEE", op_getg)               \
  X(28, PUTBLOCK, "BEEEB", op_putg)                 \
  X(29, POSITION, "EEEEE", op_position)             \
  X(30, MKFONT, "EEEEEEEEEEEEEEE", op_createfont)   \
  X(31, ONPAINT, "J", op_onpaint)                   \
  X(32, PALETTE, "EE", op_palette)                  \
  X(33, RANDOMIZE, "E", op_randomize)               \
  X(34, FONT, "E", op_selectfont)                   \
  X(61, LET, "EE", op_let)                          \
  X(200, PRINTLN, "E", op_print)                    \
  X(201, GOTO, "J", op_goto)                        \
  X(202, IF, "EJ", op_if)                           \
  X(206, PRINT, "E", op_print)                      \
  X(207, DIM, "M", op_dim)                          \
  X(209, PRINTZONE, "E", op_print)                  \
  X(210, INPUTLN, "E", op_input)                    \
  X(211, NEWLINE, "", op_newline)                   \
  X(212, GOSUB, "J", op_gosub)                      \
  X(213, RETURN, "", op_return)                     \
  X(214, STOP, "", op_stop)                         \
  X(215, LOCATE, "EEE", op_locate)                  \
  X(221, CLS, "", op_cls)                           \
  X(222, BEEP, "", op_beep)                         \
  X(223, DATA, "DJ", op_data)                       \
  X(224, RESTORE, "J", op_restore)                  \
  X(225, READ, "E", op_read)                        \
  X(226, USING, "E", op_using)                      \
  X(227, PRINTU, "E", op_printu)                    \
  X(228, COLOR2, "EE", op_color)                    \
  X(229, OPEN, "EEEBBB", op_open)                   \
  X(230, PRINTULN, "E", op_printu)                  \
  X(231, CLOSE, "E", op_close)                      \
  X(232, FPRINTLN, "E", op_fprint)                  \
  X(234, FPRINT, "E", op_fprint)                    \
  X(235, FPRINTZONE, "E", op_fprint)                \
  X(236, SELECTFILE, "E", op_selectfile)            \
  X(237, INPUT, "E", op_input)                      \
  X(238, FINPUT, "E", op_finput)                    \
  X(239, FOR, "EEERJ", op_for)                      \
  X(240, NEXT, "", op_next)                         \
  X(241, LPRINTON, "", op_printer_on)               \
  X(242, TRAP, "E", op_trap)                        \
  X(243, FLINEINPUT, "E", op_flineinput)            \
  X(244, GETNEXT, "E", op_get)                      \
  X(245, PUTNEXT, "E", op_put)                      \
  X(246, MKDIR, "E", op_filestuff)                  \
  X(247, RMDIR, "E", op_filestuff)                  \
  X(248, KILL, "E", op_filestuff)                   \
  X(249, LPRINTOFF, "", op_printer_off)             \
  X(250, WRITELN, "E", op_fwrite)                   \
  X(251, WRITE, "E", op_fwrite)                     \
  X(252, LSET, "EE", op_lset)

// Intrinsic functions by number (operand kind 253):
//   F(number, name, argument shape, handler)
// with the shape letters above (R per argument). The handler is called as
// handler(number, &number_result, text_result, &text_length): numfn<f> for
// f(float*), numfnof<f> for f(int number, float*), strfn<f> for
// f(uint32_t* length, char* text), or a routine of that form itself.
#define ZQ_FUNCTIONS(F)                     \
  F(1, ASC, "R", numfn<rtfasc>)             \
  F(3, INT, "R", numfn<rtfint>)             \
  F(5, LEN, "R", numfnof<rtflen>)           \
  F(11, VAL, "R", numfn<rtfval>)            \
  F(12, CSRLIN, "", numfn<rtfcsrlin>)       \
  F(13, POS, "R", numfn<rtfpos>)            \
  F(15, RND, "", numfn<rtfrnd>)             \
  F(18, EOF, "R", numfnof<rtfeof>)          \
  F(19, FREEMEM, "", numfn<rtffreemem>)     \
  F(20, TIMER, "", fn_timer)                \
  F(21, OSTYPE, "", numfn<rtfostype>)       \
  F(22, INSTR3, "RRR", fn_instr)            \
  F(23, INSTR, "RR", fn_instr)              \
  F(24, ABS, "R", numfn<rtfabs>)            \
  F(25, FIX, "R", numfn<rtffix>)            \
  F(26, EOF26, "R", numfnof<rtfeof>)        \
  F(27, COMSTAT, "R", numfn<rtfcomstat>)    \
  F(28, MOUSEON, "", numfn<rtfmouseon>)     \
  F(29, MOUSEX, "", numfn<rtfmousex>)       \
  F(30, MOUSEY, "", numfn<rtfmousey>)       \
  F(31, MOUSEB, "", numfn<rtfmouseb>)       \
  F(32, POINT, "RR", numfn<rtfpoint>)       \
  F(33, POINT1, "R", numfn<rtfpoint1>)       \
  F(34, FONTQ, "R", numfn<rtffont>)          \
  F(35, SYSTEM, "R", fn_system)             \
  F(36, LENPIX, "R", numfn<rtflenpix>)      \
  F(37, COS, "R", numfn<rtfcos>)            \
  F(38, SIN, "R", numfn<rtfsin>)            \
  F(39, TAN, "R", numfn<rtftan>)            \
  F(40, ATN, "R", numfn<rtfatn>)            \
  F(100, INKEY, "", strfn<rtfinkey>)        \
  F(101, CHR, "R", strfn<rtfchr>)           \
  F(102, RIGHT, "RR", strfn<rtfright>)      \
  F(103, LEFT, "RR", strfn<rtfleft>)        \
  F(104, MID, "RRR", strfn<rtfmid>)         \
  F(105, STR, "R", strfn<rtfstr>)           \
  F(106, STRING, "RR", strfn<rtfstring>)    \
  F(107, SPACE, "R", strfn<rtfspace>)       \
  F(108, TIME, "", strfn<rtftime>)          \
  F(109, DATE, "", strfn<rtfdate>)          \
  F(110, DIR110, "", fn_dir)                \
  F(111, DIR111, "R", fn_dir)               \
  F(112, DIR112, "RR", fn_dir)              \
  F(113, UCASE, "R", strfn<rtfucase>)       \
  F(114, TAB, "R", fn_tab)                  \
  F(115, INPUTD115, "R", fn_inputd)         \
  F(116, INPUTD116, "RR", fn_inputd)        \
  F(117, FONTD, "R", strfn<rtffontd>)
