#pragma once

#include <memory>

// The deleter of a C library's owned pointer: std::unique_ptr<T, ReleaseWith<free_function>>.
template <auto release> struct ReleaseWith {
    template <typename T> void operator()(T* pointer) const { release(pointer); }
};

template <typename T, auto release> using Owned = std::unique_ptr<T, ReleaseWith<release>>;
