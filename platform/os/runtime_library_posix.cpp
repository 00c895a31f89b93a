#include "runtime_library.h"

#include <dlfcn.h>

namespace sensorscope::os {

TRuntimeLibrary::TRuntimeLibrary(std::string name)
    : name_(std::move(name))
    , handle_(dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
{
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : name_;
    }
}

TRuntimeLibrary::~TRuntimeLibrary()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

void* TRuntimeLibrary::find(const char* symbol)
{
    if (handle_ == nullptr)
        return nullptr;
    void* address = dlsym(handle_, symbol);
    if (address == nullptr && error_.empty())
        error_ = name_ + " has no " + symbol;
    return address;
}

} // namespace sensorscope::os
