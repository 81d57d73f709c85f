// The reference counting of the stand-in's own objects, written once: every
// class that hands out counted interfaces (error information, documents, nodes,
// node lists, attribute collections) derives from CountedObject instead of
// keeping a count of its own.
#pragma once

#include <orvane/platform/posix/ComBase.h>

namespace Orvane::Platform::internal {

// Implements AddRef and Release of every interface in `Interfaces` (each derives
// from IUnknown, so one pair overrides them all) for the class `Derived`.
//
// An object starts with the one reference its maker holds. When Release drops
// the last one it calls `destroy()` on the object as a `Derived`, and touches
// nothing of the object afterwards. The default destroy deletes the object; a
// class that must do more (tell its document, drop a reference it holds once it
// is gone) declares its own `destroy()`, which hides this one. A class that
// keeps its destructor private names CountedObject a friend.
//
// The count is not atomic: an object of this layer belongs to one thread at a
// time, as on the original platform's apartment-threaded objects.
template <class Derived, class... Interfaces>
class CountedObject : public Interfaces... {
public:
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        ULONG left = --references;
        if (left == 0)
            static_cast<Derived*>(this)->destroy();
        return left;
    }

protected:
    CountedObject() = default;
    ~CountedObject() = default;
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

    void destroy() { delete static_cast<Derived*>(this); }

private:
    ULONG references = 1;
};

} // namespace Orvane::Platform::internal
