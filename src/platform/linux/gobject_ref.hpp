#pragma once

#include <glib-object.h>

#include "base/owned.hpp"

#include <memory>

// RAII for GLib's owned references. GRef adopts a reference we own (it does not add one);
// use GRef<T>::retain() for a borrowed pointer that must be kept.

template <typename T> class GRef : public std::unique_ptr<T, ReleaseWith<g_object_unref>> {
public:
    using std::unique_ptr<T, ReleaseWith<g_object_unref>>::unique_ptr;
    static GRef retain(T* borrowed) { return GRef(static_cast<T*>(g_object_ref(borrowed))); }
};

using GCharPtr = Owned<char, g_free>;
using GVariantRef = Owned<GVariant, g_variant_unref>;
