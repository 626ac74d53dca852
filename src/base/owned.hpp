#pragma once

#include <memory>

// Calls `release` on what it is handed: the deleter of a C library's object.
template <auto release> struct ReleaseWith {
    template <typename T> void operator()(T* object) const { release(object); }
};

// A C library's object, handed to `release` when it goes, e.g. Owned<EVP_MD_CTX, EVP_MD_CTX_free>.
template <typename T, auto release> using Owned = std::unique_ptr<T, ReleaseWith<release>>;
