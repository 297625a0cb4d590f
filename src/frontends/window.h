// The window front end's probe, for the runner's choice of a front end.
#pragma once
#include <memory>
#include <string>

#include "frontends/frontend.h"

namespace zq::fe {

// Whether a window can be opened here (SDL starts its video with the
// desktop's display); when not, why in *why. Leaves SDL started when it can.
bool window_available(std::string* why);
// Stops what window_available started, when no window is opened after all.
void window_release();

}  // namespace zq::fe
