/*
 * Renders the path by collecting nodes from this one up to the root, then writing them root-first.
 * Keys are joined by dots and indexes go in brackets, so status, applications, 0, appId gives
 * "status.applications[0].appId".
 */
#include "Beamwright/Internal/Protocol/Codecs/JSONPath.hpp"

#include <vector>

namespace beamwright {

std::string JSONPath::toString() const {
  std::vector<const JSONPath*> steps;
  for (const JSONPath* p = this; p != nullptr && p->step_ != Step::root; p = p->parent_) steps.push_back(p);
  std::string text;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if ((*it)->step_ == Step::index) {
      text += '[' + std::to_string((*it)->index_) + ']';
    } else {
      if (!text.empty()) text += '.';
      text += (*it)->key_;
    }
  }
  return text;
}

}  // namespace beamwright
