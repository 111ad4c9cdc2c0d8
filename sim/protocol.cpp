/*
 * Maps each serial protocol to its catalogue name, alias and type id through one table. Names are
 * parsed by the shared camera-type parser, so any spelling that parser takes yields a protocol
 * when its id has a row here.
 */
#include "sim/protocol.h"

#include "sim/camera_types.h"

namespace sim {
namespace {

struct Names {
  Protocol protocol;
  std::string_view type;
  std::string_view alias;
  int id;
};

constexpr Names kNames[] = {
    {Protocol::kVisca, "EVI_D31", "visca", 0},
    {Protocol::kPelcoD, "PELCO_D", "pelco-d", 5},
    {Protocol::kPelcoP, "PELCO_P", "pelco-p", 7},
    {Protocol::kVideotrec, "VIDEOTREC_PWT", "videotrec", 4},
    {Protocol::kCanon, "VC_C50i", "canon", 6},
    {Protocol::kTac, "TAC", "tac", 3},
};

const Names& Find(Protocol protocol) {
  for (const Names& n : kNames) {
    if (n.protocol == protocol) return n;
  }
  // A value with no row falls back to the first row, so the lookups always return a row.
  return kNames[0];
}

}  // namespace

std::string_view TypeName(Protocol protocol) { return Find(protocol).type; }
std::string_view Alias(Protocol protocol) { return Find(protocol).alias; }
int TypeId(Protocol protocol) { return Find(protocol).id; }

std::optional<Protocol> ParseProtocol(std::string_view name) {
  // One spelling set for every tool: what vornectl takes, the simulator takes.
  const std::optional<int> id = ParseCameraType(name);
  for (const Names& n : kNames) {
    // Ids 1 and 2 (RC20, SU_320) have no row, so their spellings yield nullopt.
    if (id && n.id == *id) return n.protocol;
  }
  return std::nullopt;
}

std::string ProtocolChoices() {
  std::string text;
  for (const Names& n : kNames) {
    if (!text.empty()) text += ", ";
    text += n.type;
    text += " (";
    text += n.alias;
    text += ")";
  }
  return text;
}

}  // namespace sim
