// What a run takes of its project folder: the projects whose relative paths match its --only
// globs (all, without one) and none of its --exclude globs, and with --rerun-failed only the
// problem projects of an earlier run's results. The projects it does not select are not in the
// run at all: its list, its shards, its journal and its results hold the selected ones alone.
#pragma once

#include <vector>

#include "Platform/Text.h"

struct TKPJ5Selection {
  std::vector<Text> Only;  // globs, case ignored as the folder order ignores it
  std::vector<Text> Exclude;
  Text RerunFile;                // the earlier results.json; empty: no rerun
  int RerunCount = 0;            // its problem projects,
  Text RerunDigest;              // and the digest of their paths in its order (ListingDigest)
  std::vector<Text> RerunPaths;  // their relative paths; the journal keeps the count and digest only

  bool Reruns() const { return !RerunFile.empty(); }
  bool Empty() const { return Only.empty() && Exclude.empty() && !Reruns(); }
};
