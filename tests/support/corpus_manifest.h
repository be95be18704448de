// What the sample collection's MANIFEST.tsv believes of each real DOS file,
// read the same way by every test that looks at the collection: the
// compressor a believed kind names, the WINDOWS and overlay hints, and the
// packed files whose packer the signatures cannot see, with the reason.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "shared/types.h"

namespace paksniff::corpus {

// file -> believed_kind, from the manifest's columns by their header names;
// empty when the manifest cannot be read.
std::map<std::string, std::string> readManifest(const std::filesystem::path& directory);

// The compressor a believed kind names: the first of the known names in its
// text, none for an uncompressed file or a packer outside the twelve.
CompressorId believedCompressor(const std::string& kind);

// Whether the kind is a new-style (NE) executable.
bool believedWindows(const std::string& kind);

// Bytes past the declared size (or a file shorter than that): appended data,
// slack, or the image a stub loads.
bool believedOverlay(const std::string& kind);

// Why the signatures cannot see the packer of `file`, or nullptr when they
// should see it.
const char* unseenReason(const std::string& file);

}  // namespace paksniff::corpus
