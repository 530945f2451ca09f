// Joining the report folders of the shards of one run ("--shard K/N", each into a report folder
// of its own) into one report folder, as one run over the whole project folder writes it: the
// shards' report trees, model dumps, copies in "异常工程" and journals, then the summary and
// the results files over the whole (docs/scale.md).
#pragma once

#include <vector>

#include "Platform/Text.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"

// Joins the shard report folders into `outFolder` (an existing folder, whose "升级报告" is made
// anew as a run makes it; "异常工程" gets the shards' copies). Shard folders are only read.
// Raises EKPJ5RunRefused, before anything is written, when the shards are not all the shards of
// one finished run (one missing, given twice, unfinished or without a trusted record of each of
// its projects, of another project folder, list, version, journal format, migration scripts or
// password file content), when a shard tree holds a link or a file another shard holds too, when a shard and
// `outFolder` lie in one another, or when a link stands at "异常工程" or a folder of it in
// `outFolder`. EInOutError when a file cannot be written. Each project's record and the
// finished run go to `observer`, as a batch run hands them; the counts of the whole run are
// the result.
TToolRunCounts MergeShardReports(const Text& outFolder, const std::vector<Text>& shardFolders,
                                 IKPJ5BatchObserver* observer);
