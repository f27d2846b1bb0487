#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

// A growing array of plain values for work done where no exception may be
// raised (inside a paint): it never throws, and answers false where it cannot
// grow. The room it once took stays for the next use.
template <typename T>
class NoThrowArray final
{
    static_assert(std::is_trivially_copyable_v<T>, "values are moved by copying their bytes");

public:
    std::size_t size() const { return m_size; }
    T *data() { return m_data.get(); }
    const T *data() const { return m_data.get(); }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }

    void clear() { m_size = 0; }

    // Makes room for count values, the ones held kept; false when memory is short.
    bool reserve(std::size_t count) noexcept
    {
        if (count <= m_capacity)
            return true;
        std::unique_ptr<T[]> grown(new (std::nothrow) T[count]);
        if (!grown)
            return false;
        if (m_size)
            std::memcpy(grown.get(), m_data.get(), m_size * sizeof(T));
        m_data = std::move(grown);
        m_capacity = count;
        return true;
    }

    // Appends value; false, changing nothing, when memory is short.
    bool push_back(const T &value) noexcept
    {
        if (m_size == m_capacity && !reserve(m_capacity ? 2 * m_capacity : kFirstRoom))
            return false;
        m_data[m_size++] = value;
        return true;
    }

    // Holds count values of unspecified content; false when memory is short.
    bool resize(std::size_t count) noexcept
    {
        if (!reserve(count))
            return false;
        m_size = count;
        return true;
    }

private:
    static constexpr std::size_t kFirstRoom = 64; // values the first push_back makes room for

    std::unique_ptr<T[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
