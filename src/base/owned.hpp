#pragma once

#include <memory>

// Calls `Free` on what it is handed: the deleter of a C library's object.
template <auto Free> struct FreeWith {
    template <typename T> void operator()(T* object) const { Free(object); }
};

// A C library's object that `Free` releases when it goes, e.g. Owned<EVP_MD_CTX, EVP_MD_CTX_free>.
template <typename T, auto Free> using Owned = std::unique_ptr<T, FreeWith<Free>>;
