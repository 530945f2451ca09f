// The host's migration scripts: one SQL file per schema version ("0002.sql" takes a model
// from version 1 to 2), one folder for unit models and one for tender/bid project models.
// A line "--@ requires A B(F) !C(G)" starts a section of a script that runs only when the
// model has table (or sub-table "Owner.Field") A, field F of B and no field G of C; the
// section lasts until the next such line. Statements before the first one always run.
#pragma once

#include <cstdint>
#include <vector>

#include "Interfaces/RDMEngineIntf.h"
#include "Platform/Text.h"

// The model property that holds a model's schema version.
inline constexpr char SchemaVersionProperty[] = "SchemaVersion";
// The version of a model that carries no version property: the first layout.
inline constexpr std::int32_t BaseSchemaVersion = 1;

// The schema version of the model: its SchemaVersion property, BaseSchemaVersion when it has
// none. Raises EKPJ5Host naming `modelName` when the property is no version number.
std::int32_t ModelSchemaVersion(IRDMModel& model, const Text& modelName);

class TKPJ5Migrations {
 public:
  // Reads the folder's list of scripts "<version>.sql" (the files are read when applied).
  // Raises EKPJ5Host when the folder does not exist or a version between the lowest and the
  // newest script is missing.
  explicit TKPJ5Migrations(const Text& folder);

  // The newest version the scripts reach (BaseSchemaVersion when there are none).
  std::int32_t NewestVersion() const {
    return FScripts.empty() ? BaseSchemaVersion : FScripts.back().Version;
  }
  // True when a model of this version can be brought to NewestVersion().
  bool CanUpgrade(std::int32_t version) const;

  // Applies every script above `version`, in order, as one update of the model, and sets the
  // model's version property after each. Raises EKPJ5Host naming the script that failed (the
  // last one when the model they leave is inconsistent); the model is then as it was.
  // Requires CanUpgrade(version).
  void Upgrade(const ComPtr<IRDMModel>& model, std::int32_t version) const;

 private:
  struct TScript {
    std::int32_t Version;
    Text FileName;
  };
  std::vector<TScript> FScripts;  // ascending, contiguous
};
