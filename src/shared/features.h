// What the host options turn on beyond the DOS program. With every field at
// its default the run is the DOS program's, byte for byte.
#pragma once

namespace paksniff {

struct Features {
  // JSON Lines on standard output in place of the DOS listing (--json).
  bool json = false;
  // The classifier also recognises decompressor code at the entry point (--deep).
  bool deep = false;
  // Archives are looked into (--archives): files may be archive members,
  // and the --json records say where in the archives each lies.
  bool archives = false;
};

}  // namespace paksniff
