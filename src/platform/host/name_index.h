// The names of one directory by their folded form (hostpaths::FoldedName),
// in fixed memory whatever their number: the names themselves while they
// fit (some 16,000 of them), past that a filter that tells for certain only
// which forms are absent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hostnames {

enum class Answer {
    Absent,   // no name of that form
    Found,    // the names of that form are given
    Unknown,  // only the filter is kept and it may hold one: the directory must be read
};

// Empty. The first Add after it keeps names again.
void Clear();

void Add(std::string_view name);

// A name the directory no longer holds. The filter cannot forget: there it
// only costs a look at the directory should the form be asked for.
void Remove(std::string_view name);

// The names held of the folded form of `wanted`, into `found`.
Answer Find(std::string_view wanted, std::vector<std::string>& found);

}  // namespace hostnames
