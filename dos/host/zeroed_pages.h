// An allocator for the machine's large tables, which start as zeros and
// keep their size: calloc takes fresh pages from the host, which are zeros
// already, so a table costs no fill, and a page of it is only brought into
// memory when something uses it (a conversion touches a few of the 640
// KiB). Elements made without a value are left as calloc gave them, so a
// vector with it must not be shrunk and grown again.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace dos::host {

template <typename T>
struct ZeroedPages {
    using value_type = T;

    ZeroedPages() = default;
    template <typename U>
    ZeroedPages(const ZeroedPages<U>&) {}

    T* allocate(size_t count) {
        void* at = std::calloc(count, sizeof(T));
        if (!at) throw std::bad_alloc();
        return static_cast<T*>(at);
    }
    void deallocate(T* at, size_t) { std::free(at); }

    template <typename U>
    void construct(U* at) {
        ::new (static_cast<void*>(at)) U;  // zero already
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const ZeroedPages<U>&) const {
        return true;
    }
};

}  // namespace dos::host
