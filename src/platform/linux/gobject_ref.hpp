#pragma once

#include <glib-object.h>

#include <memory>

// RAII for GLib's owned references. GRef adopts a reference we own (it does not add one);
// use GRef<T>::retain() for a borrowed pointer that must be kept.
template <auto release> struct ReleaseWith {
    template <typename T> void operator()(T* pointer) const { release(pointer); }
};

template <typename T> class GRef : public std::unique_ptr<T, ReleaseWith<g_object_unref>> {
public:
    using std::unique_ptr<T, ReleaseWith<g_object_unref>>::unique_ptr;
    static GRef retain(T* borrowed) { return GRef(static_cast<T*>(g_object_ref(borrowed))); }
};

using GCharPtr = std::unique_ptr<char, ReleaseWith<g_free>>;
using GVariantRef = std::unique_ptr<GVariant, ReleaseWith<g_variant_unref>>;
