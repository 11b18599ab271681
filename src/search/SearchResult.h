// What the search of one series gives: the candidate it kept, if any, and
// the passes it ran.
#pragma once

#include <cstdint>

#include "model/Model.h"

namespace PROCS {

// ECBEST, CBEST and SSQBEST of the best candidate: SSQBEST is infinite and
// the others 0 while IFOUND is 0.
struct SearchResult : MODEL::KeptModel {
  std::int32_t IFOUND = 0;   // 1 when the search kept a candidate
  std::int32_t NPASSES = 0;  // passes the search ran
};

}  // namespace PROCS
