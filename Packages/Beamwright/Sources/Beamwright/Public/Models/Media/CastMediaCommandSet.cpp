/*
 * Codes a command set as its bare integer by handing `rawValue` to the `uint64_t` JSON coders, so
 * every bit, named or not, round-trips unchanged.
 */
#include "Beamwright/Public/Models/Media/CastMediaCommandSet.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"

namespace beamwright {

boost::json::value toJSON(CastMediaCommandSet set) { return toJSON(set.rawValue); }

void fromJSON(const JSONNode& node, CastMediaCommandSet& out) { fromJSON(node, out.rawValue); }

}  // namespace beamwright
