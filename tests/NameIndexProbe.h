#pragma once

#include "base/NameIndex.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

// What tests and benchmarks look into in the name index: its hash and its places, to build names
// that pile up without the index's key; an index without that key; and the places its lookups
// looked at so far, a measure of their work that a test can count.
class NameIndexProbe final
{
public:
    static NameIndex unkeyed(NameIndex::NameOf nameOf) { return NameIndex(std::move(nameOf), 0); }
    static std::uint32_t unkeyedHashOf(std::string_view name) { return NameIndex::hashOf(name, 0); }
    static std::size_t placeAmong(std::uint32_t hash, std::size_t places) { return NameIndex::placeAmong(hash, places); }
    static std::size_t placesFor(std::size_t names) { return NameIndex::placesFor(names); }
    static std::uint64_t probes(const NameIndex &index) { return index.m_probes; }
};
