#pragma once

#include <utility>

namespace Vonari {

// The one reference a holder has on a COM object, released when the holder lets go.
template <class Interface>
class ComRef
{
public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }

    Interface* get() const { return object; }
    Interface* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

    // Lets go of the object held and gives the slot to a call that hands one out.
    Interface** put()
    {
        reset();
        return &object;
    }

    void reset()
    {
        if (object != nullptr)
            std::exchange(object, nullptr)->Release();
    }

private:
    Interface* object = nullptr;
};

} // namespace Vonari
