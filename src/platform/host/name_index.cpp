#include "platform/host/name_index.h"

#include <cstdint>
#include <cstring>

#include "platform/host/host_paths.h"

namespace hostnames {
namespace {

// An open-addressed table of the names' folded hashes and their places in
// an arena of names; once either is full, the same memory becomes a filter
// of FilterProbes bits a form.
constexpr uint32_t SlotCount = 1u << 15;     // at most half of them used
constexpr uint32_t ArenaSize = 256 * 1024;   // the names, each closed by a NUL
constexpr uint32_t FilterBits = SlotCount * 64;
constexpr int FilterProbes = 3;
static_assert(FilterBits == 1u << 21, "each probe takes 21 bits of the hash");

constexpr uint32_t EmptySlot = 0;
constexpr uint32_t RemovedSlot = 0xFFFFFFFFu;
// A removed name's first byte in the arena: no host name holds it.
constexpr char RemovedMark = '/';

union Table {
    struct {
        uint32_t Hash[SlotCount];
        uint32_t Name[SlotCount];  // arena offset + 1, EmptySlot or RemovedSlot
    } Slots;
    uint64_t Filter[SlotCount];
};

Table table;
char arena[ArenaSize];
uint32_t arenaUsed = 0;
uint32_t slotsUsed = 0;  // removed ones included: they end no probe sequence
bool filtering = false;

uint64_t FoldedHash(std::string_view name) {
    uint64_t h = 0xCBF29CE484222325u;  // FNV-1a, then a final mix for the bits taken apart
    bool ascii = true;
    for (char c : name) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (ascii) {  // the common case, folded on the way: a-z as capitals
        for (char c : name) h = (h ^ static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 0x20 : c)) * 0x100000001B3u;
    } else {
        for (char c : hostpaths::FoldedName(name)) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3u;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    return h;
}

uint32_t FilterBit(uint64_t hash, int probe) { return static_cast<uint32_t>(hash >> (21 * probe)) & (FilterBits - 1); }

void AddToFilter(uint64_t hash) {
    for (int i = 0; i < FilterProbes; ++i) table.Filter[FilterBit(hash, i) / 64] |= uint64_t{1} << (FilterBit(hash, i) % 64);
}

bool FilterMayHold(uint64_t hash) {
    for (int i = 0; i < FilterProbes; ++i)
        if (!(table.Filter[FilterBit(hash, i) / 64] & (uint64_t{1} << (FilterBit(hash, i) % 64)))) return false;
    return true;
}

// Calls `visit(slot)` for each used slot of `hash`'s probe sequence.
template <typename Visit>
void ForEachSlot(uint64_t hash, Visit visit) {
    const uint32_t key = static_cast<uint32_t>(hash);
    for (uint32_t i = static_cast<uint32_t>(hash >> 32) & (SlotCount - 1);; i = (i + 1) & (SlotCount - 1)) {
        if (table.Slots.Name[i] == EmptySlot) return;
        if (table.Slots.Name[i] != RemovedSlot && table.Slots.Hash[i] == key) visit(i);
    }
}

// The names kept so far go into the filter, which from now on takes their place.
void StartFiltering() {
    filtering = true;
    std::memset(table.Filter, 0, sizeof table.Filter);
    for (uint32_t at = 0; at < arenaUsed; at += static_cast<uint32_t>(std::strlen(arena + at)) + 1)
        if (arena[at] != RemovedMark) AddToFilter(FoldedHash(arena + at));
}

}  // namespace

void Clear() {
    std::memset(&table.Slots, 0, sizeof table.Slots);
    arenaUsed = slotsUsed = 0;
    filtering = false;
}

void Add(std::string_view name) {
    uint64_t hash = FoldedHash(name);
    bool known = false;  // a file replaced keeps its name
    if (!filtering) ForEachSlot(hash, [&](uint32_t i) { known = known || name == arena + table.Slots.Name[i] - 1; });
    if (known) return;
    if (!filtering && (slotsUsed + 1 > SlotCount / 2 || arenaUsed + name.size() + 1 > ArenaSize)) StartFiltering();
    if (filtering) return AddToFilter(hash);
    uint32_t i = static_cast<uint32_t>(hash >> 32) & (SlotCount - 1);
    while (table.Slots.Name[i] != EmptySlot) i = (i + 1) & (SlotCount - 1);
    table.Slots.Hash[i] = static_cast<uint32_t>(hash);
    table.Slots.Name[i] = arenaUsed + 1;
    std::memcpy(arena + arenaUsed, name.data(), name.size());
    arena[arenaUsed + name.size()] = '\0';
    arenaUsed += static_cast<uint32_t>(name.size()) + 1;
    ++slotsUsed;
}

void Remove(std::string_view name) {
    if (filtering) return;
    ForEachSlot(FoldedHash(name), [&](uint32_t i) {
        char* kept = arena + table.Slots.Name[i] - 1;
        if (name != kept) return;
        kept[0] = RemovedMark;
        table.Slots.Name[i] = RemovedSlot;
    });
}

Answer Find(std::string_view wanted, std::vector<std::string>& found) {
    found.clear();
    uint64_t hash = FoldedHash(wanted);
    if (filtering) return FilterMayHold(hash) ? Answer::Unknown : Answer::Absent;
    const std::string folded = hostpaths::FoldedName(wanted);
    ForEachSlot(hash, [&](uint32_t i) {
        const char* name = arena + table.Slots.Name[i] - 1;
        if (hostpaths::FoldedName(name) == folded) found.emplace_back(name);
    });
    return found.empty() ? Answer::Absent : Answer::Found;
}

}  // namespace hostnames
