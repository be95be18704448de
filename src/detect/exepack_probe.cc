/*
 * Holds the closing bytes of the EXEPACK stub and turns the result of the earlier window search
 * into the fixed verdict; without a find the verdict stays untouched.
 */
#include "detect/catalogue.h"
#include "detect/fixed_verdict.h"
#include "detect/probes.h"

namespace paksniff {

const std::array<uint8_t, 25> ExepackTrailer = {
    0x4C, 0xCD, 0x21,                                                  // mov ah,4Ch / int 21h
    'P', 'a', 'c', 'k', 'e', 'd', ' ', 'f', 'i', 'l', 'e', ' ',        // "Packed file "
    'i', 's', ' ', 'c', 'o', 'r', 'r', 'u', 'p', 't',                  // "is corrupt"
};

void probeExepack(const ExepackWindow& window, Verdict& verdict) {
  if (window.trailerFound) assignFixedVerdict(verdict, exepackVerdict());
}

}  // namespace paksniff
