/*
 * Hands the given host tree back unchanged, adding no layer around it.
 */
#include "platform/tree_layers.h"

namespace paksniff {

std::unique_ptr<HostTree> layerHostTree(std::unique_ptr<HostTree> base,
                                        const HostSettings& settings) {
  (void)settings;
  return base;
}

}  // namespace paksniff
