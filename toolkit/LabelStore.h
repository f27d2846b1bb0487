#pragma once

#include "toolkit/Label.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Labels in creation order, built in place in blocks that never move, so a
// label keeps its address for its whole life; a board of 100,000 labels
// takes a few hundred allocations rather than one or more per label.
class LabelStore final
{
public:
    LabelStore() = default;
    LabelStore(const LabelStore &) = delete;
    LabelStore &operator=(const LabelStore &) = delete;
    ~LabelStore() { clear(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    TLabel &operator[](std::size_t i) { return *at(i); }
    const TLabel &operator[](std::size_t i) const { return *at(i); }

    // Builds a new label after the others.
    template <typename... Args>
    TLabel &emplace_back(Args &&...args)
    {
        if (m_size == m_blocks.size() * kBlock)
            m_blocks.push_back(std::unique_ptr<Block>(new Block)); // left unset: each label is built in its place
        TLabel *label = new (slot(m_size)) TLabel(std::forward<Args>(args)...);
        ++m_size;
        return *label;
    }

    // Destroys every label, the first first.
    void clear()
    {
        for (std::size_t i = 0; i < m_size; ++i)
            at(i)->~TLabel();
        m_size = 0;
        m_blocks.clear();
    }

private:
    static constexpr std::size_t kBlock = 256; // labels a block: a block stays below the size malloc maps alone
    struct Block
    {
        alignas(TLabel) unsigned char bytes[kBlock * sizeof(TLabel)];
    };

    void *slot(std::size_t i) const { return m_blocks[i / kBlock]->bytes + (i % kBlock) * sizeof(TLabel); }
    TLabel *at(std::size_t i) const { return std::launder(static_cast<TLabel *>(slot(i))); }

    std::vector<std::unique_ptr<Block>> m_blocks;
    std::size_t m_size = 0;
};
