// The library's exported face. The ELF constructor and destructor are the
// counterparts of the attach and detach notifications of a Windows DLL.
#include "run/library.h"

namespace {

#ifndef _WIN32
// On Windows DllMain attaches and detaches (platform/win32_dll_main.cpp).
__attribute__((constructor)) void onAttach() { veltrox::attachLibrary(); }

__attribute__((destructor)) void onDetach() { veltrox::detachLibrary(); }
#endif

}  // namespace
