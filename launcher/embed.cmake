# Turns the assembled stub into a C++ source, after checking its length.
#   cmake -DIN=zqstub.exe -DOUT=zqstub_bytes.cpp -DSIZE=19995 -P embed.cmake
file(SIZE "${IN}" size)
if(NOT size EQUAL SIZE)
  message(FATAL_ERROR "${IN} is ${size} bytes long; the launcher stub must be exactly ${SIZE} bytes")
endif()
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from launcher/zqstub.asm by launcher/embed.cmake; do not edit.
#include \"zqstub.h\"
#include \"limits.h\"

namespace zq {
namespace {
const uint8_t kBytes[] = {
${bytes}
};
static_assert(sizeof kBytes == kStubSize, \"the launcher stub must be kStubSize bytes long\");
}  // namespace

const std::vector<uint8_t>& launcher_stub() {
  static const std::vector<uint8_t> stub(kBytes, kBytes + sizeof kBytes);
  return stub;
}

}  // namespace zq
")
file(RENAME "${OUT}.tmp" "${OUT}")
