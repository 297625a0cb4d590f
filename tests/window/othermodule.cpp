// Window modules that the run-time must refuse: built with
// ZQ_OTHER_BUILD, one that another build made (its interface number and
// version are not the run-time's); without it, one that lacks the factory.
#include "frontends/window.h"

#ifdef ZQ_OTHER_BUILD
extern "C" const zq::fe::WindowModule* zq_window_module() {
  static const zq::fe::WindowModule other = {zq::fe::kWindowInterface + 1, "0.0.0-other", nullptr, nullptr, nullptr};
  return &other;
}
#else
extern "C" int zq_not_the_factory() { return 0; }
#endif
