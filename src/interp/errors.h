// The run-time's error numbers: one table of name, number and what the
// number means. Numbers below 1000 end the run; 1000 and above can be
// trapped (the trap mode stores the number in real variable 0). Loading
// failures (Load*) are printed as "Error #N" and never trapped.
//
//   E(name, number, meaning)
#pragma once

// Each row calls the macro passed in as E, so one list yields both the enumerators and the texts,
// and they cannot drift apart. A name may appear only once, or the enumeration would not compile;
// a number only once, or the switch in meaning() would hold two equal case labels. Every row but
// the last must end in a backslash with nothing after it, or the table stops there. A line comment
// inside a row would swallow the rows after it, because lines are joined before comments are
// removed.
#define ZQ_ERRORS(E)                                                                                              \
  E(SerialPort, 1, "OPEN of a serial device: port not COM1 or COM2, or already in use")                         \
  E(LoadCodeArea, 220, "loading: the code area cannot be allocated")                                             \
  E(LoadLiteralBlock, 223, "loading: the literal descriptor block cannot be allocated")                          \
  E(LoadArraySpace, 224, "loading: the array space cannot be allocated even at 2,000 bytes")                     \
  E(LoadStringTable, 226, "loading: the string descriptor table cannot be allocated")                            \
  E(LoadTempTable, 227, "loading: the string temporary table cannot be allocated")                               \
  E(LoadStringSpace, 229, "loading: the string data space cannot be allocated at 500 bytes or more")             \
  E(LoadRead, 235, "loading: the program file cannot be opened or read to the end of its image")                 \
  E(LoadTables, 236, "loading: a table cannot be allocated, or the string descriptor table has no entries")      \
  E(ElemStringFull, 241, "string array element store: no free string block left")                               \
  E(VarStringSpace, 242, "string variable store: string data space exhausted after a filled block")              \
  E(VarStringFull, 243, "string variable store: no free string block left")                                      \
  E(TempStringFull, 244, "string temporary store: no free string block left")                                    \
  E(TempStringSpace, 245, "string temporary store: string data space exhausted after a filled block")            \
  E(NoColour, 265, "COLOR in a graphics mode without colour support")                                             \
  E(StrVarIndex, 511, "string variable index outside the string variable table")                                 \
  E(StrTempTarget, 513, "target string temporary index outside the temporary table")                             \
  E(StrSource, 514, "source string variable or temporary index outside its table")                               \
  E(StrTempRead, 515, "string temporary index outside the temporary table (read)")                               \
  E(StrVarRead, 516, "string variable index outside the string variable table (read)")                           \
  E(CompareTemp1, 517, "string comparison: first operand a string temporary outside its table")                  \
  E(CompareVar1, 518, "string comparison: first operand a string variable outside its table")                    \
  E(CompareTemp2, 519, "string comparison: second operand a string temporary outside its table")                 \
  E(CompareVar2, 520, "string comparison: second operand a string variable outside its table")                   \
  E(LiteralIndex, 522, "string literal index outside the literal table")                                         \
  E(Dimensions, 523, "array element: number of subscripts differs from the array's dimensions")                  \
  E(ArraySpace, 524, "DIM: the array does not fit into the array space")                                          \
  E(ElemStringSpace, 525, "string array element store: string data space exhausted after a filled block")        \
  E(ReturnWithoutGosub, 526, "RETURN without GOSUB")                                                              \
  E(ScalarIndex, 527, "variable, constant or temporary index outside its table")                                 \
  E(Subscript, 528, "array subscript outside its declared bounds")                                               \
  E(ArrayNumber, 529, "array number of 100 or more")                                                              \
  E(GosubOverflow, 530, "a 51st nested GOSUB")                                                                    \
  E(ForOverflow, 531, "a 50th active FOR loop")                                                                   \
  E(NextWithoutFor, 532, "NEXT with no active FOR loop")                                                          \
  E(ExprRunaway, 533, "expression code that runs on without its end mark")                                       \
  E(Nesting, 534, "function calls nested more than 200 deep in arguments")                                        \
  E(RealAsString, 600, "a real constant used where a string is required")                                        \
  E(BadOpcode, 999, "opcode not in the statement table")                                                          \
  E(OpenInput, 1000, "OPEN for input: the file cannot be opened")                                                \
  E(PastEnd, 1001, "input or record access after the end of a file")                                             \
  E(NotOpen, 1002, "no file open under the file number")                                                          \
  E(ReadFailed, 1003, "file read fails")                                                                          \
  E(AscEmpty, 1004, "ASC of an empty string")                                                                     \
  E(DivisionByZero, 1005, "division by zero")                                                                     \
  E(NoData, 1006, "READ with no DATA left")                                                                       \
  E(FileNumberInUse, 1007, "OPEN: file number already in use")                                                   \
  E(NoFreeFile, 1008, "OPEN: all 10 file control blocks in use")                                                 \
  E(OpenFailed, 1009, "OPEN: the file can be neither opened nor created")                                        \
  E(WrongMode, 1010, "statement does not fit the file's open mode")                                              \
  E(NotOutput, 1011, "PRINT # or WRITE # to a file not open for output")                                         \
  E(FileNotOpen, 1012, "file function or serial statement on a file number that is not open")                    \
  E(WriteFailed, 1013, "data could not be written (disk full, file removed while open)")                         \
  E(RmdirFailed, 1014, "RMDIR fails")                                                                             \
  E(MkdirFailed, 1015, "MKDIR fails")                                                                             \
  E(KillFailed, 1016, "KILL fails")                                                                               \
  E(NoBufferMemory, 1017, "OPEN: no memory for the record buffer, field table or receive buffer")                \
  E(FieldTarget, 1018, "FIELD: target is not a string variable or string array element")                        \
  E(FieldTooLong, 1019, "FIELD: field would end beyond the record length")                                       \
  E(RecordZero, 1020, "PUT or GET with record number 0")                                                          \
  E(FieldTable, 1021, "FIELD: all 128 entries of the file's field table are used")                               \
  E(TooManyButtons, 1022, "create button: all 20 button entries in use")                                         \
  E(BadScreenMode, 1023, "SCREEN with a mode that is not supported")                                             \
  E(GetBlockFailed, 1025, "GET of a screen block fails")                                                          \
  E(PutBlockFailed, 1026, "PUT of a screen block fails")                                                          \
  E(BlockSize, 1027, "GET or PUT of a screen block larger than the array from the element on")               \
  E(TextMode, 1028, "graphics statement while the screen is in text mode, or a font outside the mapped modes")   \
  E(ColourTooHigh, 1029, "COLOR: foreground above the top colour of the mode")                                   \
  E(MathDomain, 2001, "maths: argument outside the function's domain")                                            \
  E(MathSingularity, 2002, "maths: singularity")                                                                  \
  E(MathOverflow, 2003, "maths: result too large")                                                                \
  E(MathUnderflow, 2004, "maths: result too small")                                                               \
  E(MathTotalLoss, 2005, "maths: total loss of precision")                                                        \
  E(MathPartialLoss, 2006, "maths: partial loss of precision")

namespace zq::err {

// Unscoped, but held in by the namespace: code writes err::TextMode and the value converts to
// unsigned by itself, as trappable(), loading() and meaning() take it. The underlying type is
// fixed, so a value has the same size and sign whatever numbers the table holds. The enumeration
// has no name, so a function that takes an error number takes a plain integer.
enum : unsigned {
// Keeps the name and number of a row and drops its text. The comma after each enumerator, the last
// included, is allowed, so the final row needs no special form.
#define E(name, number, meaning) name = number,
  // The rows expand here with the E defined just above. It is undefined straight afterwards so
  // that meaning() can give E another body over the same rows, and so that so short a macro name
  // does not leak into files that include this header.
  ZQ_ERRORS(E)
#undef E
};

// Errors of this number and above can be trapped.
inline constexpr unsigned kFirstTrappable = 1000;
// Tests the number alone, not whether the table has it: 999 (BadOpcode) gives false, 1000
// (OpenInput) gives true, and so does 1024, which has no row. There is no upper limit, so the
// maths errors from 2001 on count as well. A new error therefore gets its trapping behaviour from
// the number it is given.
constexpr bool trappable(unsigned n) { return n >= kFirstTrappable; }
// A range test with both ends included, 220 to 236, that relies on LoadCodeArea and LoadTables
// being the lowest and highest loading errors. A loading error numbered outside them would not be
// recognised, and another kind of error numbered between them would be taken for one. Gaps count
// too: 221 gives true although it has no row, while 241 (ElemStringFull) gives false. The whole
// range lies below kFirstTrappable, so no number satisfies both this test and trappable().
constexpr bool loading(unsigned n) { return n >= LoadCodeArea && n <= LoadTables; }

// What an error number means; nullptr for a number not in the table.
constexpr const char* meaning(unsigned n) {
  // One case for each row, so the compiler itself rejects a number used twice. The texts are
  // string literals: they last as long as the program, and the caller neither frees nor changes
  // them. Numbers in the gaps of the table, such as 0, 225 or 1024, reach the default, so a caller
  // with an arbitrary number has to check for nullptr before printing.
  switch (n) {
// Here the number and text are kept and the name is dropped. A row such as E(NoData, 1006, ...)
// becomes a case for 1006 that returns its text. Commas within a text do no harm, because the
// preprocessor does not split arguments inside a string literal.
#define E(name, number, text) case number: return text;
    // The same rows as in the enumeration, now expanded to cases: adding a row to the table is
    // enough to give an error both its name and its text.
    ZQ_ERRORS(E)
#undef E
    default: return nullptr;
  }
}

}  // namespace zq::err
