// Loading the window module: the run-time's side of frontends/window.h.
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "frontends/frontend.h"
#include "frontends/window.h"

#ifndef ZQ_WINDOW_MODULE_DIR
#define ZQ_WINDOW_MODULE_DIR "../lib/zqlib11"
#endif

namespace zq::fe {

namespace {

// The folder of the running executable (symbolic links resolved), with a
// trailing slash; empty when the system does not say.
std::string executable_folder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string p(path, size_t(n));
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}

// FOLDER (with its trailing slash) and the relative path REL, joined with
// each leading ".." taken off the folder, as a message shows them.
std::string join(std::string folder, std::string rel) {
  while (rel.compare(0, 3, "../") == 0 || rel == "..") {
    rel.erase(0, rel.size() > 2 ? 3 : 2);
    size_t slash = folder.find_last_of('/', folder.size() >= 2 ? folder.size() - 2 : 0);
    if (slash == std::string::npos || folder == "/") break;
    folder.resize(slash + 1);
  }
  return folder + rel;
}

struct Loaded {
  bool tried = false;
  const WindowModule* module = nullptr;
  std::string why;  // why there is no module
};

Loaded loaded;

// Opens the module once; later calls give the first outcome.
const Loaded& load() {
  if (loaded.tried) return loaded;
  loaded.tried = true;
  std::string folder = executable_folder();
  if (folder.empty()) {
    loaded.why = "the window module cannot be found: the run-time's own folder is unknown";
    return loaded;
  }
  // Beside the executable (a build tree), else in its library folder.
  std::string libfolder = join(folder, ZQ_WINDOW_MODULE_DIR "/");
  std::string path;
  for (const std::string& candidate : {folder + kWindowModuleFile, libfolder + kWindowModuleFile}) {
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) {
    loaded.why = std::string("the window module ") + kWindowModuleFile + " is not installed (looked in " + folder +
                 " and " + libfolder + ")";
    return loaded;
  }
  // A path with a slash: the dynamic loader opens exactly this file. Every
  // symbol is bound now, so a module that does not fit fails here, not later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = dlerror();
    loaded.why = "the window module cannot be loaded: " + std::string(e ? e : path);
    return loaded;
  }
  using Factory = const WindowModule* (*)();
  Factory factory = reinterpret_cast<Factory>(dlsym(handle, kWindowFactory));
  const WindowModule* module = factory ? factory() : nullptr;
  if (!module) {
    loaded.why = "the window module " + path + " has no entry point " + kWindowFactory;
  } else if (module->interface != kWindowInterface || !module->version ||
             std::string(module->version) != ZQ_VERSION) {
    loaded.why = "the window module " + path + " is from another build (version " +
                 (module->version ? module->version : "unknown") + ", interface " +
                 std::to_string(module->interface) + "; this run-time is " + ZQ_VERSION + ", interface " +
                 std::to_string(kWindowInterface) + ")";
  } else {
    // Kept open for the rest of the process: its front end's code lives there.
    loaded.module = module;
    return loaded;
  }
  dlclose(handle);
  return loaded;
}

// The window's stand-in when the module cannot be loaded: it never starts.
class Unloadable : public Frontend {
 public:
  Unloadable(const Config& config, std::string why) : Frontend(config), why_(std::move(why)) {}
  bool start(std::string* error) override {
    *error = "cannot open a window: " + why_;
    return false;
  }
  void poll() override {}
  bool idle() override { return false; }
  void flush() override {}

 private:
  std::string why_;
};

}  // namespace

bool window_available(std::string* why) {
  const Loaded& l = load();
  if (l.module) return l.module->available(why);
  if (why) *why = l.why;
  return false;
}

void window_release() {
  // Nothing was started when the module was never opened.
  if (loaded.module) loaded.module->release();
}

std::unique_ptr<Frontend> make_window(const Config& config) {
  const Loaded& l = load();
  if (l.module) return l.module->make(config);
  return std::make_unique<Unloadable>(config, l.why);
}

}  // namespace zq::fe
