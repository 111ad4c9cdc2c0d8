// The camera types as a user may spell them, shared by every tool, and the
// near-miss rule the tools answer a misspelt word with.
#ifndef VORNE_SIM_CAMERA_TYPES_H
#define VORNE_SIM_CAMERA_TYPES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The module's camera-type names, in catalogue order (the index is the id).
const std::vector<std::string>& CameraTypeNames();

// The type id of a spelling: the module's name or a common name of its
// protocol ("PELCO_D", "pelco-d", "pelcod", "visca", "canon", "rc20", ...),
// in any letter case and with '-' and '_' alike or left out; or the id in
// decimal.
std::optional<int> ParseCameraType(std::string_view text);

// The type a misspelt name was probably meant to be, as the module names it;
// empty when nothing is near.
std::string NearestCameraType(std::string_view text);

// Damerau-Levenshtein distance (optimal string alignment), case-insensitive.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The candidate within two edits of `word` (one for words of up to three
// letters), the nearest first; empty when there is none.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace sim

#endif
