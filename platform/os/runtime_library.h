// A shared library opened at run time instead of linked, and what is taken from it by name:
// only the command that needs the library loads it, and the libraries it brings, so that the
// others start without them. The handle is released with the object, but the library stays
// mapped: what it allocated (ncurses' screens, libmicrohttpd's TLS state) stays reachable only
// through its own globals, and unmapping them would turn that memory into leaks.
#pragma once

#include <string>

namespace sensorscope::os {

class TRuntimeLibrary {
public:
    // Opens the library `name` (its soname); Complete() says whether it could.
    explicit TRuntimeLibrary(std::string name);
    ~TRuntimeLibrary();
    TRuntimeLibrary(const TRuntimeLibrary&) = delete;
    TRuntimeLibrary& operator=(const TRuntimeLibrary&) = delete;

    // The address of a function or object, which becomes a pointer of the type it is assigned to.
    class TAddress {
    public:
        explicit TAddress(void* address) noexcept
            : address_(address)
        { }
        template <class T> operator T*() const noexcept // NOLINT: converts as a loader's does
        {
            return reinterpret_cast<T*>(address_); // NOLINT: the loader gives an untyped address
        }

    private:
        void* address_;
    };

    // The library's function or object `symbol`, to initialize the pointer it is bound to where
    // that pointer is declared; null where the library has no such symbol or is not open, and
    // Complete() is false from then on.
    TAddress Symbol(const char* symbol) { return TAddress(find(symbol)); }

    // Whether the library is open and had every symbol bound so far.
    [[nodiscard]] bool Complete() const noexcept { return error_.empty(); }
    // Why it is not: the loader's words, or which symbol the library lacks.
    [[nodiscard]] const std::string& Error() const noexcept { return error_; }

private:
    void* find(const char* symbol);

    std::string name_;
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace sensorscope::os
