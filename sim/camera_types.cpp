/*
 * Turns what a user types into a camera-type id, and suggests the nearest type for a misspelt
 * word. Every comparison runs on folded text, so letter case and separators never matter.
 * ParseCameraType tries the catalogue names first, then the common protocol names, then a decimal
 * id. NearestCameraType runs Nearest over the folded spellings of both lists, then maps the winner
 * back to its catalogue name through ParseCameraType.
 */
#include "sim/camera_types.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace sim {
namespace {

// Lowercase, with the separators users put in or leave out removed, so that
// "PELCO_D", "pelco-d" and "pelcod" are one spelling.
std::string Folded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '-' || c == '_' || c == ' ') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

struct Spelling {
  std::string_view name;
  // The catalogue index this common name stands for; NearestCameraType indexes CameraTypeNames()
  // with it.
  int id;
};

// Protocol names installers know the cameras by, beside the module's names.
constexpr Spelling kCommonNames[] = {
    {"visca", 0},
    {"canon", 6},
    {"videotrec", 4},
};

// Catalogue names come before common names, and Nearest keeps the first candidate at the least
// distance, so on a tie a catalogue name wins.
std::vector<std::string> AllSpellings() {
  std::vector<std::string> out = CameraTypeNames();
  for (const Spelling& s : kCommonNames) out.emplace_back(s.name);
  return out;
}

}  // namespace

const std::vector<std::string>& CameraTypeNames() {
  static const std::vector<std::string> names = {"EVI_D31",       "RC20",    "SU_320",  "TAC",
                                                 "VIDEOTREC_PWT", "PELCO_D", "VC_C50i", "PELCO_P"};
  return names;
}

std::optional<int> ParseCameraType(std::string_view text) {
  const std::string folded = Folded(text);
  // Text made only of separators, such as "--", folds to nothing and matches no name.
  if (folded.empty()) return std::nullopt;
  const auto& names = CameraTypeNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Folded(names[i]) == folded) return static_cast<int>(i);
  }
  for (const Spelling& s : kCommonNames) {
    // Common names are stored already folded, so they are compared directly.
    if (s.name == folded) return s.id;
  }
  int id = -1;
  // The number is read from the raw text, so it must be digits alone: " 5" and "5a" fail, "-1"
  // parses but the range check refuses it, and "8" is past the last id.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec == std::errc() && end == text.data() + text.size() && id >= 0 &&
      id < static_cast<int>(names.size())) {
    return id;
  }
  return std::nullopt;
}

std::string NearestCameraType(std::string_view text) {
  std::vector<std::string> folded;
  for (const std::string& s : AllSpellings()) folded.push_back(Folded(s));
  const std::string nearest = Nearest(Folded(text), folded);
  if (nearest.empty()) return {};
  // The winner is a folded spelling from AllSpellings, which ParseCameraType parses back, so the
  // dereference holds.
  return CameraTypeNames()[static_cast<std::size_t>(*ParseCameraType(nearest))];
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] holds the distance between the first i characters of a and the first j of b; row and
  // column zero count pure deletions or insertions.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Swapping two adjacent characters costs one edit, so "pelocd" is 1 from "pelcod".
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  // Two edits turn most short words into each other: "up" is not a nearest
  // miss of "on".
  const std::size_t bound = word.size() <= 3 ? 1 : 2;
  std::string best;
  // Distances from 0 up to the bound are accepted. For example, "tak" has three letters, so its
  // bound is 1, and it reaches "tac" at distance 1.
  std::size_t bestDistance = bound + 1;
  for (const std::string& c : candidates) {
    const std::size_t distance = EditDistance(word, c);
    if (distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace sim
