// The module is built without exception handling (Debian's WebAssembly libc++ has none): a
// throw cannot be caught inside it. The first throw ends the call instead: its problem is handed
// to the page, worded as the command line words it, and the page discards the instance.
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "cli/wording.h"
#include "files/error.h"

extern "C" {

// The page's handler: raises a JavaScript error, so that the call ends here.
__attribute__((import_module("trelvane"), import_name("problem"))) void HandProblem(
    int kind, const char* text, std::size_t size);

void* __cxa_allocate_exception(std::size_t size) noexcept {
  return std::malloc(size);
}

[[noreturn]] void __cxa_throw(void* thrown, void* type, void (*)(void*)) {
  const auto& info = *static_cast<const std::type_info*>(type);
  std::string text = "the run failed inside the model";
  int kind = -1;
  if (info == typeid(trelvane::Problem)) {
    const auto& problem = *static_cast<const trelvane::Problem*>(thrown);
    text = trelvane::Wording(problem);
    kind = static_cast<int>(problem.kind());
  } else if (info == typeid(std::bad_alloc)) {
    text = "not enough memory for what was asked; ask for less";
  }
  HandProblem(kind, text.data(), text.size());
  __builtin_trap();
}

}  // extern "C"
