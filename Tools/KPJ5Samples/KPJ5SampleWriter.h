// Writing sample project files: the demo set (one project per outcome an upgrade report can
// have) and larger uniform sets for benchmarks, into a folder that is new, empty, or one this
// writer filled before (marked by its manifest).
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// The manifest that marks a folder as written by the sample writer; it lists the files.
inline constexpr char SampleManifestName[] = "kpj5samples.manifest";
// The password of the protected demo project (a demo value, printed and documented).
inline constexpr char DemoPassword[] = "demo1234";

class ESampleWriter : public Exception {
 public:
  using Exception::Exception;
  ~ESampleWriter() override;
};

struct TSampleProject {
  Text RelativePath;  // below the sample folder
  Text Outcome;       // what the upgrade test shows for it
  Text Password;      // "" unless the project is protected
};

// Prepares `folder` for writing: creates it when missing; accepts it when empty or when it
// holds a manifest of an earlier run, whose listed files (only those) are then deleted.
// Raises ESampleWriter and changes nothing when the folder holds anything else.
void PrepareSampleFolder(const Text& folder);

// Writes the demo set into the prepared folder and its manifest; returns the projects in order.
std::vector<TSampleProject> WriteDemoSet(const Text& folder, std::uint64_t seed);

// Writes `projects` unit projects (".KPJ5", upgraded from version 1) of `records` generated
// records per dictionary table, in subfolders of 100; the same seed writes the same files.
std::vector<TSampleProject> WriteBenchmarkSet(const Text& folder, std::int32_t projects, std::int32_t records,
                                              std::uint64_t seed);
