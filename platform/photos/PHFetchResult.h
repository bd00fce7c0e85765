// PHFetchResult<T>: the ordered result of a fetch. A snapshot: it never changes after the fetch,
// whatever happens to the library later (a new fetch gives a new result).
//
// - A value with shared contents: copying is cheap; copies see the same items.
// - Elements are made on first access (a library of 100 000 items is not loaded to be
//   counted). The same library item comes back as the same shared object while anyone holds it,
//   so assets compare equal by pointer (and by isEqual).
// - Out-of-range indexes give nullptr (the phone raises an exception instead).
// - Thread: any; const operations may run concurrently.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

template <class T>
class PHFetchResult {
public:
    using Element = std::shared_ptr<const T>;
    // Makes the element at a position (0 ≤ index < count); may return nullptr when the item
    // cannot be loaded any more.
    using Loader = std::function<Element(std::size_t index)>;

    PHFetchResult() = default;
    PHFetchResult(std::size_t count, Loader loader)
        : m_count(count)
        , m_loader(std::make_shared<const Loader>(std::move(loader)))
    {
    }
    explicit PHFetchResult(std::vector<Element> elements)
        : m_count(elements.size())
    {
        auto list = std::make_shared<const std::vector<Element>>(std::move(elements));
        m_loader = std::make_shared<const Loader>([list](std::size_t index) { return (*list)[index]; });
    }

    std::size_t count() const { return m_count; }
    Element objectAtIndex(std::size_t index) const
    {
        if (index >= m_count || !m_loader)
            return nullptr;
        return (*m_loader)(index);
    }
    Element objectAtIndexedSubscript(std::size_t index) const { return objectAtIndex(index); }
    Element operator[](std::size_t index) const { return objectAtIndex(index); }
    Element firstObject() const { return objectAtIndex(0); }
    Element lastObject() const { return m_count ? objectAtIndex(m_count - 1) : nullptr; }

    // Every element, in order (loads them all).
    std::vector<Element> allObjects() const
    {
        std::vector<Element> out;
        out.reserve(m_count);
        for (std::size_t i = 0; i < m_count; ++i)
            if (Element e = objectAtIndex(i))
                out.push_back(std::move(e));
        return out;
    }

private:
    std::size_t m_count = 0;
    std::shared_ptr<const Loader> m_loader;
};
