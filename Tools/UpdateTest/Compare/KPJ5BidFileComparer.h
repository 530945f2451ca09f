// The comparison of a tender or bid project before and after the upgrade: the project total
// and, when it changed, every unit project whose amount changed, each with a report and two
// model files of its own.
#pragma once

#include <cstdint>

#include "Tools/UpdateTest/Compare/KPJ5BaseFileComparer.h"

class TKPJ5BidFileComparer : public TKPJ5BaseFileComparer {
 public:
  // Extracts the project file, takes the service's current model as the new project model and
  // loads the old one from the archive (a model that cannot be loaded becomes the report's
  // first entry). Archive errors pass to the caller.
  TKPJ5BidFileComparer(const Text& fileName, const ComPtr<IKPJ5Service>& service, const Text& projectFolder,
                       const Text& reportFolder, const TSecretText& password,
                       const TKPJ5CompareOptions& options = {});
  ~TKPJ5BidFileComparer() override;

  // Compares the totals, then the changed units when the totals differ, and writes the
  // project's report and dumps when one is due (after the units, so it holds their entries).
  void Execute() override;

  const ComPtr<IRDMModel>& OldModel() const { return FOldModel; }
  const ComPtr<IRDMModel>& NewModel() const { return FNewModel; }

  // The old project model ("RDMFiles/HQTBProject.RDM", else "RDMFiles/Bid.RDM" in the working
  // folder), loaded once; none after a failure entry.
  ComPtr<IRDMModel> LoadProjectModel();
  void CompareTotals();
  // Compares every unit node of the new project tree whose amount differs from its old node's;
  // a unit node the old tree lacks gets an entry of its own.
  void CompareUnits();
  // Compares the old and upgraded models of one unit and writes its report and model files.
  // Raises EAssertionFailed when the service is no tender/bid project service.
  void CompareUnit(std::int32_t unitID);
  // The old model of the unit, or none after a failure entry.
  ComPtr<IRDMModel> LoadUnitModel(std::int32_t unitID);

 private:
  ComPtr<IRDMModel> FOldModel;
  ComPtr<IRDMModel> FNewModel;
};
