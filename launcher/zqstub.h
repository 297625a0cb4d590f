// The launcher stub that zqasm writes in front of every program file: the
// bytes of launcher/zqstub.asm, assembled and embedded at build time.
#pragma once
#include <cstdint>
#include <vector>

namespace zq {

// Exactly kStubSize bytes.
const std::vector<uint8_t>& launcher_stub();

}  // namespace zq
